/*
 * Checks an RSA PKCS#1 v1.5 SHA-256 signature. rsa_verify copies the signature, and mod_pow_F4
 * raises it to e in Montgomery form with mont_mul, built from the word steps of mont_mul_add.
 * check_padding and a digest compare then judge the result, while sub_mod and ge_mod bring values
 * back below n. All numbers live in the caller's scratch of three len-word buffers.
 */
#include "min_rsa.h"

#include <cstring>

namespace {

// 00, then the DER DigestInfo header of SHA-256.
const uint8_t kSha256Prefix[20] = {0x00, 0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48,
                                   0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

bool supported(uint32_t len) { return len == 32 || len == 64 || len == 128; }

}  // namespace

void sub_mod(const MinRsaKey* key, uint32_t* x) {
  int64_t borrow = 0;
  for (uint32_t i = 0; i < key->len; ++i) {
    // The signed borrow shifts right arithmetically: it is -1 after a word that went below zero
    // and 0 otherwise.
    borrow += static_cast<int64_t>(x[i]) - key->n[i];
    x[i] = static_cast<uint32_t>(borrow);
    borrow >>= 32;
  }
}

int ge_mod(const MinRsaKey* key, const uint32_t* x) {
  for (uint32_t i = key->len; i-- > 0;) {
    if (x[i] < key->n[i]) return 0;
    if (x[i] > key->n[i]) return 1;
  }
  return 1;  // equal
}

void mont_mul_add(const MinRsaKey* key, uint32_t* c, uint32_t a, const uint32_t* b) {
  uint64_t A = static_cast<uint64_t>(a) * b[0] + c[0];
  // n0inv makes the low word of A + m x n[0] zero, so the sum divides by 2^32 exactly and each
  // word lands one place lower; a carry past the top word is taken back by one subtraction of n.
  uint32_t m = static_cast<uint32_t>(A) * key->n0inv;
  uint64_t B = static_cast<uint64_t>(m) * key->n[0] + static_cast<uint32_t>(A);
  for (uint32_t i = 1; i < key->len; ++i) {
    A = (A >> 32) + static_cast<uint64_t>(a) * b[i] + c[i];
    B = (B >> 32) + static_cast<uint64_t>(m) * key->n[i] + static_cast<uint32_t>(A);
    c[i - 1] = static_cast<uint32_t>(B);
  }
  A = (A >> 32) + (B >> 32);
  c[key->len - 1] = static_cast<uint32_t>(A);
  if (A >> 32) sub_mod(key, c);
}

void mont_mul(const MinRsaKey* key, uint32_t* c, const uint32_t* a, const uint32_t* b) {
  std::memset(c, 0, key->len * sizeof(uint32_t));
  for (uint32_t i = 0; i < key->len; ++i) mont_mul_add(key, c, a[i], b);
}

void mod_pow_F4(const MinRsaKey* key, uint8_t* data, uint32_t* scratch) {
  const uint32_t len = key->len;
  if (len == 0 || len > 128) return;
  uint32_t* x0 = scratch;
  uint32_t* x1 = scratch + len;
  uint32_t* x2 = scratch + 2 * len;

  for (uint32_t i = 0; i < len; ++i) {  // big-endian bytes to words, least significant first
    const uint8_t* p = data + 4 * (len - 1 - i);
    x0[i] = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
            (static_cast<uint32_t>(p[2]) << 8) | p[3];
  }
  mont_mul(key, x2, x0, key->rr);  // the base in Montgomery form

  int bits = 0;
  // For e = 65537 there are 17 bits: y starts as the base for the top bit, then 16 squarings
  // follow, with one multiply by the base at the last step.
  for (uint32_t e = key->e; e != 0; e >>= 1) ++bits;
  uint32_t* y = x2;
  for (int j = bits - 2; j >= 0; --j) {
    uint32_t* dst = (y == x0) ? x1 : x0;
    mont_mul(key, dst, y, y);
    y = dst;
    if ((key->e >> j) & 1) {
      dst = (y == x0) ? x1 : x0;
      mont_mul(key, dst, y, x2);
      y = dst;
    }
  }

  // Out of Montgomery form: y x 1 x R^-1.
  uint32_t* one = (y == x0) ? x1 : x0;
  // result must differ from both y and one, since mont_mul allows no overlap.
  uint32_t* result = (y == x2) ? ((one == x0) ? x1 : x0) : x2;
  std::memset(one, 0, len * sizeof(uint32_t));
  one[0] = 1;
  mont_mul(key, result, y, one);
  while (ge_mod(key, result)) sub_mod(key, result);

  for (uint32_t i = 0; i < len; ++i) {
    uint8_t* p = data + 4 * (len - 1 - i);
    p[0] = static_cast<uint8_t>(result[i] >> 24);
    p[1] = static_cast<uint8_t>(result[i] >> 16);
    p[2] = static_cast<uint8_t>(result[i] >> 8);
    p[3] = static_cast<uint8_t>(result[i]);
  }
}

int check_padding(const uint8_t* data, size_t count) {
  if (count < 22) return 1;
  uint8_t acc = data[0];
  acc |= data[1] ^ 0x01;
  size_t i = 2;
  // For a 2048-bit key count is 224: bytes 0 and 1 must be 00 01, bytes 2 to 203 FF and 204 to 223
  // the prefix. Every difference is ORed in, with no early exit; fewer than 22 bytes would leave
  // no FF byte.
  for (; i < count - 20; ++i) acc |= static_cast<uint8_t>(~data[i]);
  for (size_t k = 0; k < sizeof kSha256Prefix; ++k) acc |= data[i + k] ^ kSha256Prefix[k];
  return acc == 0 ? 0 : 1;
}

int rsa_verify(const MinRsaKey* key, const uint8_t* signature, const uint8_t* digest, uint32_t* scratch) {
  if (!supported(key->len)) return 0;
  const size_t bytes = 4 * static_cast<size_t>(key->len);
  uint8_t block[512];
  // 512 bytes is the largest key, 4096 bits.
  std::memcpy(block, signature, bytes);
  mod_pow_F4(key, block, scratch);
  if (check_padding(block, bytes - 32) != 0) return 0;
  return std::memcmp(block + bytes - 32, digest, 32) == 0 ? 1 : 0;
}
