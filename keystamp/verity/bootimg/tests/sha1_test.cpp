// The boot-image SHA-1 against the FIPS 180-1 examples, and against
// OpenSSL's SHA-1 across block boundaries and update splits.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "sha1.h"

namespace {

// Lower-case hex, two digits per byte with the high nibble first: byte 0xa9 gives "a9", so a
// 20-byte digest becomes 40 characters.
std::string Hex(const Sha1Digest& d) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// OpenSSL's one-shot SHA1 is the reference that every split of the boot-image SHA-1 must match.
Sha1Digest Reference(const std::vector<uint8_t>& data) {
  Sha1Digest d;
  SHA1(data.data(), data.size(), d.data());
  return d;
}

// Feeds data to the boot-image SHA-1 in pieces that end at each cut, with the data size appended
// as the last cut, so cuts must not decrease or exceed the size; an empty list means a single
// update.
Sha1Digest Split(const std::vector<uint8_t>& data, std::vector<size_t> cuts) {
  Sha1Context ctx;
  Sha1Init(&ctx);
  size_t at = 0;
  cuts.push_back(data.size());
  for (size_t cut : cuts) {
    Sha1Update(&ctx, data.data() + at, cut - at);
    at = cut;
  }
  return Sha1Final(&ctx);
}

// Byte i is i*7+3 truncated to eight bits (3, 10, 17, ...), so neighbouring bytes differ and a
// misplaced byte changes the digest.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

TEST(Sha1, FipsExamples) {
  const std::string abc = "abc";
  const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(Hex(Split({abc.begin(), abc.end()}, {})), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Hex(Split({two_blocks.begin(), two_blocks.end()}, {})),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  // The empty message still produces one padding block.
  EXPECT_EQ(Hex(Split({}, {})), "da39a3ee5e6b4b0d3255bfef95601890afd80709");

  // One million 'a', fed in uneven pieces.
  Sha1Context ctx;
  Sha1Init(&ctx);
  // 997 divides neither 64 nor a million: 1003 full pieces and a last one of 9 bytes, so the
  // pieces start at shifting offsets within blocks.
  const std::string piece(997, 'a');
  size_t left = 1000000;
  while (left > 0) {
    const size_t n = left < piece.size() ? left : piece.size();
    Sha1Update(&ctx, piece.data(), n);
    left -= n;
  }
  EXPECT_EQ(Hex(Sha1Final(&ctx)), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1, EveryLengthAcrossBlockBoundaries) {
  // 55/56 bytes decide whether the length still fits in the last block.
  for (size_t n = 0; n <= 300; ++n) {
    const auto data = Pattern(n);
    EXPECT_EQ(Split(data, {}), Reference(data)) << "length " << n;
  }
}

TEST(Sha1, UpdateSplitsDoNotMatter) {
  const auto data = Pattern(200);
  const Sha1Digest whole = Reference(data);
  for (size_t cut = 0; cut <= data.size(); ++cut)
    EXPECT_EQ(Split(data, {cut}), whole) << "cut at " << cut;
  std::vector<size_t> every_byte;
  for (size_t i = 1; i < data.size(); ++i) every_byte.push_back(i);
  EXPECT_EQ(Split(data, every_byte), whole);
  // Repeated and adjacent cuts around the first block end give pieces of 63, 1, 0, 63, 2 and 71
  // bytes, including an empty update.
  EXPECT_EQ(Split(data, {63, 64, 64, 127, 129}), whole);
}

}  // namespace
