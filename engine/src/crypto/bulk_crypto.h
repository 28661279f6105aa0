// AES-256-CBC over bulk bytes (payloads, whole files), from libcrypto, which
// uses the processor's AES instructions where it has them: with the bulk
// SHA-256 (the shared stream of sha256_stream.h, libcrypto too) the signers'
// time goes almost wholly into these two passes. mbed TLS keeps RSA, the
// random generator and the small digests of headers and keys; both libraries
// give the same bytes.
//
// Each object holds one libcrypto context and frees it (and with it the key
// schedule) on every way out; a failed step leaves the object failed, so a
// caller may check once at the end.
#pragma once

#include <cstddef>
#include <cstdint>

struct evp_cipher_ctx_st;

namespace qvl {

// AES-256-CBC in place, one chain across update() calls (the IV is carried
// from piece to piece); every piece must be a multiple of 16 bytes. No
// padding is added or taken off.
class BulkAesCbc {
 public:
  BulkAesCbc(const uint8_t key[32], const uint8_t iv[16], bool encrypt);
  ~BulkAesCbc();
  BulkAesCbc(const BulkAesCbc&) = delete;
  BulkAesCbc& operator=(const BulkAesCbc&) = delete;

  bool update(uint8_t* data, size_t n);
  // Starts a new chain with the same key and the given IV.
  bool restart(const uint8_t iv[16]);
  bool ok() const { return ok_; }

 private:
  evp_cipher_ctx_st* ctx_;
  bool ok_;
};

// One-shot form; true on success.
bool bulk_aes256_cbc(uint8_t* data, size_t n, const uint8_t key[32], const uint8_t iv[16], bool encrypt);

}  // namespace qvl
