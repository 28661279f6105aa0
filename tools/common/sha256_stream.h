// SHA-256 over bytes that arrive in pieces, from libcrypto (EVP).
#pragma once

#include <cstddef>
#include <string>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace kstools {

class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void Update(const void* data, size_t n);
  // The 32 raw bytes of the digest; the stream starts again empty.
  std::string Final();
  void FinalInto(unsigned char digest[32]);

 private:
  EVP_MD_CTX* ctx_;
};

}  // namespace kstools
