/*
 * Wraps one libcrypto EVP context set to SHA-256. The constructor allocates and initialises it,
 * and Update feeds bytes. FinalInto writes the 32-byte digest and reinitialises the context, so
 * the same object can hash the next message. Final does the same but returns the digest as a
 * string.
 */
#include "sha256_stream.h"

#include <openssl/evp.h>

#include <new>
#include <stdexcept>

namespace kstools {

namespace {

// EVP calls return 1 on success; any other result becomes a runtime_error.
void Check(int ok) {
  if (ok != 1) throw std::runtime_error("libcrypto SHA-256 failed");
}

}  // namespace

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_) throw std::bad_alloc();
  Check(EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr));
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(ctx_); }

void Sha256Stream::Update(const void* data, size_t n) { Check(EVP_DigestUpdate(ctx_, data, n)); }

std::string Sha256Stream::Final() {
  unsigned char md[32];
  FinalInto(md);
  return std::string(reinterpret_cast<char*>(md), sizeof md);
}

void Sha256Stream::FinalInto(unsigned char digest[32]) {
  unsigned int len = 0;
  Check(EVP_DigestFinal_ex(ctx_, digest, &len));
  // Started again with the digest the context already holds: no look-up.
  Check(EVP_DigestInit_ex(ctx_, nullptr, nullptr));
}

}  // namespace kstools
