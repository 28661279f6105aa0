/*
 * Computes SHA-1 incrementally. Sha1Init sets the chaining words, Sha1Update gathers input into
 * 64-byte blocks and compresses each full block with Transform, and Sha1Final pads, appends the
 * bit length and reads the digest out. The byte count in the context tells each call how much of
 * the buffer is already filled.
 */
#include "sha1.h"

#include <cstring>

namespace {

uint32_t Rol(uint32_t v, int bits) { return (v << bits) | (v >> (32 - bits)); }

void Transform(uint32_t state[5], const uint8_t block[64]) {
  uint32_t w[80];
  // Message words are read big-endian, as SHA-1 requires.
  for (int i = 0; i < 16; ++i)
    w[i] = static_cast<uint32_t>(block[4 * i]) << 24 | static_cast<uint32_t>(block[4 * i + 1]) << 16 |
           static_cast<uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
  for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t t = Rol(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rol(b, 30);
    b = a;
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

}  // namespace

void Sha1Init(Sha1Context* ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xEFCDAB89;
  ctx->state[2] = 0x98BADCFE;
  ctx->state[3] = 0x10325476;
  ctx->state[4] = 0xC3D2E1F0;
  ctx->count = 0;
  memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void Sha1Update(Sha1Context* ctx, const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  // The buffer's fill before this call: after 70 bytes, 6 are waiting, and the next 58 complete a
  // block.
  size_t used = static_cast<size_t>(ctx->count % 64);
  ctx->count += length;
  while (length > 0) {
    const size_t take = length < 64 - used ? length : 64 - used;
    memcpy(ctx->buffer + used, p, take);
    used += take;
    p += take;
    length -= take;
    if (used == 64) {
      Transform(ctx->state, ctx->buffer);
      used = 0;
    }
  }
}

Sha1Digest Sha1Final(Sha1Context* ctx) {
  // The bit length is taken before padding, because the padding calls raise count.
  const uint64_t bits = ctx->count * 8;
  static const uint8_t kPad[64] = {0x80};
  const size_t used = static_cast<size_t>(ctx->count % 64);
  // The padding is 0x80 then zeros, so the 8-byte length ends a block. At used 10, 46 bytes bring
  // it to 56; at used 60, 60 bytes bring it to 120, a second block.
  Sha1Update(ctx, kPad, used < 56 ? 56 - used : 120 - used);
  uint8_t length[8];
  // The length is appended big-endian, most significant byte first.
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  Sha1Update(ctx, length, sizeof length);

  Sha1Digest digest;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j)
      digest[4 * i + j] = static_cast<uint8_t>(ctx->state[i] >> (24 - 8 * j));
  return digest;
}
