// Incremental SHA-1 (FIPS 180-1), used for the identity field of Android
// boot images.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct Sha1Context {
  uint32_t state[5];     // chaining words
  uint64_t count;        // bytes hashed so far
  uint8_t buffer[64];    // the block being filled
};

constexpr size_t kSha1DigestSize = 20;
using Sha1Digest = std::array<uint8_t, kSha1DigestSize>;

void Sha1Init(Sha1Context* ctx);
void Sha1Update(Sha1Context* ctx, const void* data, size_t length);
// Pads the message, appends its bit length and returns the digest, each
// chaining word big-endian. The context must be initialised again for reuse.
Sha1Digest Sha1Final(Sha1Context* ctx);
