// rsagen: one RSA key pair and one AES-256 key written as a complete key set
// (rsa_key_set.h). The handler reads the key size and exponent and names the
// files: each given path, else a name of the local time and the file's tag.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "handlers.h"
#include "log.h"
#include "options.h"
#include "rsa_key_file.h"
#include "rsa_key_set.h"

namespace {

bool read_exponent(const std::string& text, unsigned long* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  *value = std::strtoul(text.c_str(), &end, 16);  // "0x" is accepted
  return errno == 0 && *end == '\0';
}

std::string default_name(const std::tm& t, const char* tag_name, const std::string& ext) {
  char name[128];
  std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d.%s.%s", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, tag_name, ext.c_str());
  return name;
}

}  // namespace

int qvl_rsa_gen(int argc, char** argv) {
  qvl::CommandOptions opts{"keylen", "exp", "ned", "nex", "nxd", "txt", "aes"};
  opts.parse(argc, argv);

  long keylen = 2048;
  if (opts.given("keylen") && !qvl::parse_decimal(opts["keylen"], &keylen)) keylen = 0;
  if (keylen != 1024 && keylen != 2048 && keylen != 4096) {
    // The value as the user typed it: one that is no number ("2048x") is
    // shown as such, not as the 0 it was read as.
    qvl_log("Illegal RSA key size [%s]!\n\tRecommend key length :  1024, 2048 or 4096!\n", opts["keylen"].c_str());
    return kRsagenIllegalKeySize;
  }
  unsigned long exp_value = 0x10001;
  bool exp_read = !opts.given("exp") || read_exponent(opts["exp"], &exp_value);
  if (!exp_read || (exp_value != 0x10001 && exp_value != 0x1374B && exp_value != 3)) {
    // A value that is no hexadecimal number ("zz") is shown as typed.
    if (exp_read) qvl_log("Illegal exponent for RSA key [0x%lX]!\n", exp_value);
    else qvl_log("Illegal exponent for RSA key [%s]!\n", opts["exp"].c_str());
    std::printf("\t\t  Recommend RSA Exponet : [3] [0x10001]  [0x1374B]\n");
    return kRsagenIllegalExponent;
  }
  RsaKeySetOptions o;
  o.bits = static_cast<int>(keylen);
  o.exponent = static_cast<unsigned>(exp_value);

  std::time_t now = std::time(nullptr);
  localtime_r(&now, &o.when);
  const std::string digit = std::to_string(o.bits / 1024);
  auto path_of = [&](const char* opt, const char* tag_name, const std::string& ext) {
    return opts.given(opt) ? opts[opt] : default_name(o.when, tag_name, ext);
  };
  o.ned = path_of("ned", qvl::kTagNed, "k" + digit + "a");
  o.nex = path_of("nex", qvl::kTagNex, "k" + digit + "e");
  o.nxd = path_of("nxd", qvl::kTagNxd, "k" + digit + "d");
  o.txt = path_of("txt", "qvl_rsa_key_all_TXT", "txt");
  char aes_name[64];
  std::snprintf(aes_name, sizeof aes_name, "%04d%02d%02d%02d%02d%02d.qvl_aes_key.aes", o.when.tm_year + 1900,
                o.when.tm_mon + 1, o.when.tm_mday, o.when.tm_hour, o.when.tm_min, o.when.tm_sec);
  o.aes = opts.given("aes") ? opts["aes"] : std::string(aes_name);
  o.aes_given = opts.given("aes");
  return qvl_rsa_key_set_write(o);
}
