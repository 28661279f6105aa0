// keyconv <PEM key> <mincrypt key>: writes the public part of a PEM RSA
// private key as the 1036-byte mincrypt record. Exit status 0 or 1.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/rsa.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "convert.h"

namespace {

// The output as opened by this run. `created` is true only when the path did
// not exist before, so a failure removes nothing that was already there.
struct OutputFile {
  FILE* file = nullptr;
  bool created = false;
  struct stat st {};
};

bool CreateOutput(const char* path, OutputFile* out) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  out->created = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return false;
  if (fstat(fd, &out->st) != 0 || !(out->file = fdopen(fd, "wb"))) {
    close(fd);
    return false;
  }
  return true;
}

// Removes the output after a failed write when it is the regular file this
// run created (never a device, nor a file someone put in its place since).
void RemoveFailedOutput(const char* path, const OutputFile& out) {
  struct stat now;
  if (out.created && S_ISREG(out.st.st_mode) && lstat(path, &now) == 0 &&
      now.st_dev == out.st.st_dev && now.st_ino == out.st.st_ino)
    unlink(path);
}

// Writes the record in one write; a short write, flush or close fails.
bool WriteRecord(const char* path, const RSAPublicKey& pkey) {
  OutputFile out;
  if (!CreateOutput(path, &out)) {
    printf("Error reading %s\n", path);
    return false;
  }
  const auto bytes = SerializeRsaPublicKey(pkey);
  bool ok = fwrite(bytes.data(), 1, bytes.size(), out.file) == bytes.size();
  ok = fflush(out.file) == 0 && ok;
  ok = fclose(out.file) == 0 && ok;
  if (!ok) {
    printf("Could not write mincrypt key.\n");
    RemoveFailedOutput(path, out);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "Usage: %s <PEM key> <mincrypt key>\n", argc > 0 ? argv[0] : "keyconv");
    return 1;
  }
  // A file-size limit must show as a failed write (and the partial output be
  // removed), not end the program with the partial file left behind.
  signal(SIGXFSZ, SIG_IGN);
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                          OPENSSL_INIT_NO_LOAD_CONFIG,
                      nullptr);

  const char* pem_path = argv[1];
  const char* out_path = argv[2];
  printf("Converting PEM key '%s' to mincrypt publickey '%s'...\n", pem_path, out_path);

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
