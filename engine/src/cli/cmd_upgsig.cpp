// upgsig: appends the UpgradeSignature to an image, or checks it
// (--option chk).
#include <cstdio>
#include <string>

#include "file_helpers.h"
#include "log.h"
#include "handlers.h"
#include "options.h"
#include "result_codes.h"
#include "upgrade_signature.h"

namespace {

// A given input or package must exist and be a whole number of AES blocks.
int precheck(const qvl::CommandOptions& opts) {
  for (const char* name : {"input", "qvluserkey"}) {
    if (!opts.given(name)) continue;
    const std::string& path = opts[name];
    const int64_t size = qvl_path_size(path);
    if (size < 0) {
      qvl_fail_text("qvl log: error! Illegal [%s] %s\n", name, path.c_str());
      return kUpgsigIllegalFile;
    }
    if (size % 16 != 0) {
      qvl_fail_text("qvl log: error! Illegal file size [%s] \n", path.c_str());
      return kUpgsigIllegalSize;
    }
  }
  return 0;
}

}  // namespace

int qvl_upgrade_sig(int argc, char** argv) {
  qvl::CommandOptions opts{"input", "qvluserkey", "option"};
  opts.parse(argc, argv);
  const bool check_mode = opts["option"] == "chk";
  int rc = precheck(opts);
  if (rc == 0) rc = qvl_upgrade_sig_file(opts["input"], opts["qvluserkey"], opts["option"]);
  std::printf("qvl log: upgrade %s %s!\n", check_mode ? "signature verify" : "signature", rc == 0 ? "pass" : "fail");
  return rc;
}
