// min_rsa: the minimal RSA verifier. PKCS#1 v1.5 SHA-256 signatures checked
// with a MinRsaKey taken straight out of a secured image, Montgomery
// arithmetic on 32-bit words, no big-number library and no allocation: the
// caller supplies the scratch area.
#pragma once

#include <cstddef>
#include <cstdint>

// The engine's own public-key record (1036 bytes, little-endian): the same
// numbers as a mincrypt RSAPublicKey in another field order; never read as one.
struct MinRsaKey {
  uint32_t n[128];   // modulus, least significant word first; zero beyond len
  uint32_t e;        // public exponent
  uint32_t rr[128];  // R^2 mod n, R = 2^(32 x len); zero beyond len
  uint32_t n0inv;    // -1 / n mod 2^32
  uint32_t len;      // modulus length in 32-bit words: 32, 64 or 128
};
static_assert(sizeof(MinRsaKey) == 1036, "MinRsaKey layout");
static_assert(offsetof(MinRsaKey, e) == 512 && offsetof(MinRsaKey, rr) == 516 &&
                  offsetof(MinRsaKey, n0inv) == 1028 && offsetof(MinRsaKey, len) == 1032,
              "MinRsaKey field offsets");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "MinRsaKey words are read in host order");

// Scratch words rsa_verify and mod_pow_F4 need for a key of `len` words.
constexpr size_t min_rsa_scratch_words(uint32_t len) { return 3 * static_cast<size_t>(len); }

// 1 when the len x 4-byte big-endian `signature` is a valid PKCS#1 v1.5
// signature of the 32-byte SHA-256 `digest`; 0 otherwise, also for a key
// that is not 1024, 2048 or 4096 bits.
int rsa_verify(const MinRsaKey* key, const uint8_t* signature, const uint8_t* digest, uint32_t* scratch);

// data = data^e mod n in place (len x 4 big-endian bytes), with the key's
// own exponent. A key of more than 128 words leaves data alone.
void mod_pow_F4(const MinRsaKey* key, uint8_t* data, uint32_t* scratch);

// 0 when the first `count` bytes are what PKCS#1 v1.5 puts in front of a
// SHA-256 digest in a block of count + 32 bytes; non-zero otherwise. Runs
// through every byte whatever it finds.
int check_padding(const uint8_t* data, size_t count);

// c = a x b x R^-1 mod n; c must not overlap a or b.
void mont_mul(const MinRsaKey* key, uint32_t* c, const uint32_t* a, const uint32_t* b);
// One word step: c = (c + a x b + m x n) / 2^32, less n once on a carry out.
void mont_mul_add(const MinRsaKey* key, uint32_t* c, uint32_t a, const uint32_t* b);
// 1 when x >= n.
int ge_mod(const MinRsaKey* key, const uint32_t* x);
// x = x - n mod 2^(32 x len).
void sub_mod(const MinRsaKey* key, uint32_t* x);
