// qvl_pem_to_ned <key.pem> <key.k?a>: writes an RSA private key held in PEM
// form (PKCS#1 "RSA PRIVATE KEY" or PKCS#8 "PRIVATE KEY", unencrypted) as the
// engine's NED key file, the form in which the engine takes its efuse
// protection key and every key it signs with. The key must carry full-length
// D and CRT values, as rsagen's keys do. The output is created owner-only
// and never replaces an existing file: a protection key that is replaced can
// no longer take the protection off the patterns it protected.
// Exit status 0 done, 1 wrong arguments, 2 the key cannot be used, 3 a file
// error. Prints no key bytes.
#include <mbedtls/pk.h>
#include <mbedtls/platform_util.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "output_file.h"
#include "rsa_engine.h"
#include "rsa_key_file.h"

namespace {

int Fail(int status, const std::string& what) {
  std::fprintf(stderr, "qvl_pem_to_ned: %s\n", what.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail(1, "usage: qvl_pem_to_ned <key.pem> <key.k2a|k1a|k4a>");
  const std::string pem = argv[1], out_path = argv[2];
  struct stat st;
  if (stat(pem.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Fail(3, pem + ": no such regular file");
  if (lstat(out_path.c_str(), &st) == 0) return Fail(3, out_path + ": exists; it is never replaced");

  mbedtls_pk_context pk;
  mbedtls_pk_init(&pk);
  const int parsed = mbedtls_pk_parse_keyfile(&pk, pem.c_str(), nullptr);
  if (parsed != 0 || mbedtls_pk_get_type(&pk) != MBEDTLS_PK_RSA) {
    mbedtls_pk_free(&pk);
    return Fail(2, pem + ": no unencrypted RSA private key in PEM form");
  }
  const mbedtls_rsa_context* rsa = mbedtls_pk_rsa(pk);
  const int bits = static_cast<int>(rsa->len * 8);
  int status = 0;
  std::string problem;
  qvl::RsaKeyFile file;
  const mbedtls_mpi* const parts[] = {&rsa->N, &rsa->E, &rsa->D, &rsa->P, &rsa->Q, &rsa->DP, &rsa->DQ, &rsa->QP};
  if (bits != 1024 && bits != 2048 && bits != 4096) {
    status = 2;
    problem = pem + ": a " + std::to_string(bits) + "-bit key; the engine takes 1024, 2048 or 4096 bits";
  } else if (mbedtls_rsa_check_privkey(rsa) != 0 || !qvl::key_fills_records(rsa, bits)) {
    status = 2;
    problem = pem + ": the key fails its check or has short D or CRT values";
  } else {
    for (int i = 0; i < qvl::kKeyComponents && status == 0; ++i) {
      if (!qvl::build_key_record(&file.records[i], parts[i])) {
        status = 2;
        problem = pem + ": component " + qvl::kKeyComponentNames[i] + " does not fit a key record";
      }
    }
  }
  // The trailer's tag names the exponent, as rsagen's files do.
  unsigned exponent = 0;
  unsigned char e[4] = {0, 0, 0, 0};
  if (status == 0 && mbedtls_mpi_write_binary(&rsa->E, e, sizeof e) != 0) {
    status = 2;
    problem = pem + ": public exponent longer than 32 bits";
  }
  exponent = (unsigned(e[0]) << 24) | (unsigned(e[1]) << 16) | (unsigned(e[2]) << 8) | e[3];
  mbedtls_pk_free(&pk);
  if (status != 0) {
    mbedtls_platform_zeroize(&file, sizeof file);
    return Fail(status, problem);
  }
  qvl::build_trailer(file.trailer, out_path, qvl::key_file_tag(bits, exponent, qvl::kTagNed, true));

  umask(077);  // a private key: owner-only, whatever the caller's umask
  ksout::OutputFile out;
  const bool written = out.Open(out_path) && out.Write(&file, sizeof file) && out.Commit();
  mbedtls_platform_zeroize(&file, sizeof file);
  if (!written) return Fail(3, out.ErrorText());
  std::printf("%s: %d-bit NED key file of %s\n", out_path.c_str(), bits, pem.c_str());
  return 0;
}
