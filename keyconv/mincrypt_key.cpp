#include "mincrypt_key.h"

namespace {

uint8_t* PutLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
  return p + 4;
}

}  // namespace

std::array<uint8_t, kRsaPublicKeyFileSize> SerializeRsaPublicKey(const RSAPublicKey& key) {
  std::array<uint8_t, kRsaPublicKeyFileSize> out{};
  uint8_t* p = PutLe32(out.data(), key.len);
  p = PutLe32(p, key.n0inv);
  for (uint32_t w : key.n) p = PutLe32(p, w);
  for (uint32_t w : key.rr) p = PutLe32(p, w);
  PutLe32(p, key.exponent);
  return out;
}
