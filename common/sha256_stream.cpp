/*
 * Sha256Stream wraps one EVP digest context. The constructor sets it to SHA-256, Update feeds it,
 * and Finish reads the digest and reinitialises that same context. Any failure clears ok_ for
 * good.
 */
#include "sha256_stream.h"

#include <openssl/evp.h>

namespace kshash {

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()), ok_(false) {
  ok_ = ctx_ && EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) == 1;
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(ctx_); }

bool Sha256Stream::Update(const void* data, size_t n) {
  // An empty update never reaches libcrypto, so a null pointer with n of zero is accepted.
  if (ok_ && n > 0) ok_ = EVP_DigestUpdate(ctx_, data, n) == 1;
  return ok_;
}

bool Sha256Stream::Finish(uint8_t digest[32]) {
  unsigned int len = 0;
  // Started again with the digest the context already holds: no look-up.
  if (ok_)
    ok_ = EVP_DigestFinal_ex(ctx_, digest, &len) == 1 && len == 32 && EVP_DigestInit_ex(ctx_, nullptr, nullptr) == 1;
  return ok_;
}

bool Sha256(const void* data, size_t n, uint8_t digest[32]) {
  Sha256Stream sha;
  return sha.Update(data, n) && sha.Finish(digest);
}

}  // namespace kshash
