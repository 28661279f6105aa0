/*
 * AES-256-CBC through one libcrypto context per object: the constructor sets the key, IV and
 * direction with padding off, update runs whole blocks in place, and restart begins a new chain. A
 * single ok_ flag keeps the first failure, and every later step is skipped.
 */
#include "bulk_crypto.h"

#include <openssl/evp.h>

#include <climits>

namespace qvl {

BulkAesCbc::BulkAesCbc(const uint8_t key[32], const uint8_t iv[16], bool encrypt)
    : ctx_(EVP_CIPHER_CTX_new()), ok_(false) {
  ok_ = ctx_ && EVP_CipherInit_ex(ctx_, EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx_, 0) == 1;
}

BulkAesCbc::~BulkAesCbc() { EVP_CIPHER_CTX_free(ctx_); }

bool BulkAesCbc::update(uint8_t* data, size_t n) {
  if (ok_ && n % 16 != 0) ok_ = false;
  // EVP takes int lengths: long pieces go in slices of whole blocks.
  constexpr size_t kSlice = static_cast<size_t>(INT_MAX) / 16 * 16;
  while (ok_ && n > 0) {
    const size_t k = n < kSlice ? n : kSlice;
    int out = 0;
    ok_ = EVP_CipherUpdate(ctx_, data, &out, data, static_cast<int>(k)) == 1 && static_cast<size_t>(out) == k;
    data += k;
    n -= k;
  }
  return ok_;
}

bool BulkAesCbc::restart(const uint8_t iv[16]) {
  // A null cipher and key keep the ones already set and -1 keeps the direction; padding is
  // switched off again.
  if (ok_) ok_ = EVP_CipherInit_ex(ctx_, nullptr, nullptr, nullptr, iv, -1) == 1 && EVP_CIPHER_CTX_set_padding(ctx_, 0) == 1;
  return ok_;
}

bool bulk_aes256_cbc(uint8_t* data, size_t n, const uint8_t key[32], const uint8_t iv[16], bool encrypt) {
  BulkAesCbc aes(key, iv, encrypt);
  return aes.update(data, n);
}

}  // namespace qvl
