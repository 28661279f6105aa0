// The mincrypt public-key record that an Android ramdisk carries as
// "verity_key": 1036 bytes, every field a little-endian 32-bit word, with
// room for a 4096-bit modulus.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t kMincryptMaxWords = 128;

struct RSAPublicKey {
  uint32_t len;                     // modulus length in 32-bit words: 32, 64 or 128
  uint32_t n0inv;                   // -1 / n mod 2^32
  uint32_t n[kMincryptMaxWords];    // modulus, least significant word first
  uint32_t rr[kMincryptMaxWords];   // R^2 mod n, R = 2^(32 * len), least significant word first
  uint32_t exponent;                // public exponent
};

constexpr size_t kRsaPublicKeyFileSize = 1036;
static_assert(sizeof(RSAPublicKey) == kRsaPublicKeyFileSize, "mincrypt key record is 1036 bytes");
static_assert(offsetof(RSAPublicKey, n) == 8 && offsetof(RSAPublicKey, rr) == 520 &&
                  offsetof(RSAPublicKey, exponent) == 1032,
              "mincrypt key field offsets");

// The record as the device reads it, little-endian whatever the host order.
std::array<uint8_t, kRsaPublicKeyFileSize> SerializeRsaPublicKey(const RSAPublicKey& key);
