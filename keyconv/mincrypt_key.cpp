/*
 * Serializes the mincrypt public-key record as little-endian words, in order: len, n0inv, 128
 * modulus words, 128 rr words and the exponent. Together they fill the 1036 bytes exactly.
 */
#include "mincrypt_key.h"

#include "ks_formats/le_bytes.h"

namespace {

// Stores one word and steps past it.
uint8_t* PutWord(uint8_t* p, uint32_t v) {
  ksfmt::PutLe32(p, v);
  return p + 4;
}

}  // namespace

std::array<uint8_t, kRsaPublicKeyFileSize> SerializeRsaPublicKey(const RSAPublicKey& key) {
  std::array<uint8_t, kRsaPublicKeyFileSize> out{};
  uint8_t* p = PutWord(out.data(), key.len);
  p = PutWord(p, key.n0inv);
  for (uint32_t w : key.n) p = PutWord(p, w);
  for (uint32_t w : key.rr) p = PutWord(p, w);
  PutWord(p, key.exponent);
  return out;
}
