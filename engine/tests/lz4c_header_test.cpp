#include "lz4c_header.h"

#include <gtest/gtest.h>

#include <cstring>

#include "crypto_tools.h"

TEST(Lz4c, RoundTripAndReaderChecks) {
  const std::string raw = enginetest::RandomBytes(300000, 4) + std::string(50000, 'q');
  std::vector<uint8_t> packed, back;
  ASSERT_EQ(qvl_lz4c_compress(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), &packed), 0);
  Lz4cHeader h;
  std::memcpy(&h, packed.data(), sizeof h);
  EXPECT_EQ(h.raw_size, raw.size());
  EXPECT_EQ(h.compressed_size + kLz4cHeaderSize, packed.size());
  // Trailing padding after the data is allowed.
  std::vector<uint8_t> padded = packed;
  padded.resize(padded.size() + 300, 0);
  ASSERT_EQ(qvl_lz4c_decompress(padded.data(), padded.size(), &back), 0);
  EXPECT_TRUE(std::string(back.begin(), back.end()) == raw);

  using Mutate = void (*)(std::vector<uint8_t>*);
  struct Case {
    const char* what;
    Mutate mutate;
    int code;
  } cases[] = {
      {"short of a header", [](std::vector<uint8_t>* b) { b->resize(100); }, kLz4cShort},
      {"data cut", [](std::vector<uint8_t>* b) { b->pop_back(); }, kLz4cShort},
      {"first magic", [](std::vector<uint8_t>* b) { (*b)[0] = 'X'; }, kLz4cBadMagic},
      {"second magic", [](std::vector<uint8_t>* b) { (*b)[95] = 'X'; }, kLz4cBadMagic},
      {"header size", [](std::vector<uint8_t>* b) { (*b)[6] = 64; }, kLz4cBadHeaderSize},
      {"raw size larger than the data gives", [](std::vector<uint8_t>* b) { (*b)[10] ^= 0x40; }, kLz4cSizeMismatch},
      {"compressed size halved", [](std::vector<uint8_t>* b) {
         uint32_t n;
         std::memcpy(&n, b->data() + 12, 4);
         n /= 2;
         std::memcpy(b->data() + 12, &n, 4);
       }, kLz4cDecompressFailed},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bad = packed;
    c.mutate(&bad);
    EXPECT_EQ(qvl_lz4c_decompress(bad.data(), bad.size(), &back), c.code) << c.what;
  }
}

TEST(Lz4c, EmptyBufferWithoutStorageCompresses) {
  // An empty std::vector hands out no storage at all.
  std::vector<uint8_t> empty, packed, back;
  ASSERT_EQ(qvl_lz4c_compress(empty.data(), 0, &packed), 0);
  Lz4cHeader h;
  std::memcpy(&h, packed.data(), sizeof h);
  EXPECT_EQ(h.raw_size, 0u);
  ASSERT_EQ(qvl_lz4c_decompress(packed.data(), packed.size(), &back), 0);
  EXPECT_TRUE(back.empty());
}
