// keyconv <PEM key> <mincrypt key>: writes the public part of a PEM RSA
// private key as the 1036-byte mincrypt record. Exit status 0 or 1.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/crypto.h>
#include <openssl/rsa.h>

#include <cstdio>

#include "convert.h"
#include "output_file.h"
#include "same_file.h"

namespace {

// Writes the record under a unique temporary beside the output, renamed over
// it only when complete: a failed write leaves the old output as it was and
// no partial file, and a link at the output's name is replaced, not followed.
bool WriteRecord(const char* path, const RSAPublicKey& pkey) {
  ksout::OutputFile out;
  if (!out.Open(path)) {
    printf("Error reading %s\n", path);
    printf("%s\n", out.ErrorText().c_str());
    return false;
  }
  const auto bytes = SerializeRsaPublicKey(pkey);
  if (!out.Write(bytes.data(), bytes.size()) || !out.Commit()) {
    printf("Could not write mincrypt key.\n");
    printf("%s\n", out.ErrorText().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "Usage: %s <PEM key> <mincrypt key>\n", argc > 0 ? argv[0] : "keyconv");
    return 1;
  }
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                          OPENSSL_INIT_NO_LOAD_CONFIG,
                      nullptr);

  const char* pem_path = argv[1];
  const char* out_path = argv[2];
  printf("Converting PEM key '%s' to mincrypt publickey '%s'...\n", pem_path, out_path);
  // The record written over the key it was read from would lose the key.
  ksio::NameClash clash;
  if (ksio::FindNameClash({out_path}, {pem_path}, &clash)) {
    printf("Error: %s\n", ksio::NameClashText(clash).c_str());
    return 1;
  }

  RSA* rsa = read_key(pem_path);
  if (!rsa) {
    printf("Error reading key: %d\n", 0);
    return 1;
  }
  RSAPublicKey pkey;
  const bool converted = convert_to_mincrypt(rsa, &pkey);
  RSA_free(rsa);
  if (!converted) {
    printf("Error converting key: %d\n", 0);
    return 1;
  }
  printf("RSAPublicKey.len: %d\n", static_cast<int>(pkey.len));
  printf("RSAPublicKey.n0inv: %u\n", pkey.n0inv);
  printf("RSAPublicKey.exponent: %u\n", pkey.exponent);

  return WriteRecord(out_path, pkey) ? 0 : 1;
}
