// Small pieces every signer of this engine shares: the signing key loaded
// into a context, a signature that is checked before it is written, the
// package AES key, and the non-secret filler bytes.
#pragma once

#include <mbedtls/rsa.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "aes_sizes.h"
#include "loaded_package.h"
#include "rsa_engine.h"

namespace qvl {

// The signing key of one signer call: the user key of the package the run
// has read once, when the caller hands it on, else the key in the file at
// `path`, loaded here. With a file, build every key blob from it before
// load(): the blob builder's own load resets the process' key-format flag.
class SigningKey {
 public:
  // 0 or the loader's code (for a package, the code of its load).
  int load(LoadedPackage* package, const std::string& path);
  mbedtls_rsa_context* ctx() { return package_ ? package_->user_key() : &own_.ctx; }

 private:
  LoadedPackage* package_ = nullptr;
  RsaContext own_;
};

// PKCS#1 v1.5 SHA-256 signature of `digest` into `sig` (ctx->len bytes),
// verified with the key's public half before it is handed out, so a key file
// without a working private half (a public NEX file) fails instead of
// writing a signature no device accepts. 0 or non-zero.
int sign_digest_checked(mbedtls_rsa_context* ctx, const uint8_t digest[32], uint8_t* sig);

// The AES key of a key package (its last 32 bytes). A file of any other
// size carries none: a 4680-byte key file ends in its random trailer, and a
// part encrypted with that no device could decrypt. Such a file is refused
// with a message naming it.
enum class PackageAesKey { kOk, kUnreadable, kNotPackage };
PackageAesKey read_package_aes_key(const std::string& path, uint8_t out[32]);
// The same from the package the run has read once, when `package` is not
// null (the file at `path` is not read then).
PackageAesKey read_package_aes_key(const LoadedPackage* package, const std::string& path, uint8_t out[32]);

// A key file named by a command-line option: a run given one must use it,
// never fall back to a key of its own. kOk when the file exists, opens for
// reading and (when `sizes` is not empty) has one of the sizes; otherwise a
// message names the option, the file and the problem.
enum class NamedKeyFile { kOk, kMissing, kUnreadable, kBadSize };
NamedKeyFile check_named_key_file(const char* option, const std::string& path, std::vector<int64_t> sizes = {});

// Non-secret filler from the C library's generator (seeded once per run).
void fill_rand(uint8_t* p, size_t n);

// "%04d%02d%02d%02d%02d%02d%02d" of the local time and a random 0..63, the
// 16 characters without terminator (time stamps of secure areas).
void local_stamp16(char out[16]);

}  // namespace qvl

// Reads the AES key from an AesKeyFile (32 bytes) or a key package (6976
// bytes): the file's last 32 bytes.
int qvl_read_aes_key_source(const std::string& path, uint8_t key[kAesKeySize]);
