// SHA-256 over bytes that arrive in pieces, from libcrypto (EVP), whose
// SHA-256 uses the processor's SHA instructions where it has them: the
// engine's signers, the image packer and the verity hash tree spend most of
// their time here.
//
// Update() any number of times, then Finish() for the digest of everything
// since the start or the last Finish(): the stream then starts again empty,
// so one object hashes message after message (block after block of a hash
// tree) without setting libcrypto up again. A failed step (libcrypto
// refused, or had no memory for its context) leaves the stream failed:
// every later call returns false, so a caller may check once, at the digest.
#pragma once

#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;

namespace kshash {

class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  bool Update(const void* data, size_t n);
  bool Finish(uint8_t digest[32]);
  bool ok() const { return ok_; }

 private:
  evp_md_ctx_st* ctx_;
  bool ok_;
};

// The digest of `n` bytes at once; true on success.
bool Sha256(const void* data, size_t n, uint8_t digest[32]);

}  // namespace kshash
