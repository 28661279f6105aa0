// The SHA-256 stream against python's hashlib: pieces of any size, and one
// stream hashing message after message as the verity hash tree uses it.
#include "sha256_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

std::string Hashlib(const std::string& data) {
  const auto r = testsupport::RunProgram(
      {"/usr/bin/python3", "-c",
       "import hashlib,sys; sys.stdout.write(hashlib.sha256(sys.stdin.buffer.read()).hexdigest())"},
      "", data);
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

std::string Hex(const uint8_t digest[32]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 32; ++i) {
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 15];
  }
  return out;
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

}  // namespace

// Splits that cross SHA-256's 64-byte blocks in every way a caller's pieces
// can, empty pieces among them.
TEST(Sha256Stream, AnySplitGivesTheDigestOfTheWhole) {
  const std::string data = RandomBytes(200003, 1);
  const std::string want = Hashlib(data);
  const std::vector<std::vector<size_t>> splits = {{1}, {63, 0, 1}, {48, 16, 80}, {64}, {4096}, {65536, 16}, {1 << 20}};
  for (const auto& split : splits) {
    kshash::Sha256Stream sha;
    size_t i = 0;
    for (size_t at = 0; at < data.size(); ++i) {
      const size_t n = std::min(split[i % split.size()], data.size() - at);
      ASSERT_TRUE(sha.Update(data.data() + at, n));
      at += n;
    }
    uint8_t digest[32];
    ASSERT_TRUE(sha.Finish(digest));
    EXPECT_EQ(Hex(digest), want) << "first piece " << split[0];
  }
  uint8_t digest[32];
  ASSERT_TRUE(kshash::Sha256(data.data(), data.size(), digest));
  EXPECT_EQ(Hex(digest), want);
}

// Each Finish gives the digest of what came since the one before: nothing of
// an earlier message leaks into the next, the empty message included.
TEST(Sha256Stream, OneStreamHashesMessageAfterMessage) {
  const std::vector<std::string> messages = {"", "abc", RandomBytes(4096, 2), "", RandomBytes(100001, 3), "abc"};
  kshash::Sha256Stream sha;
  for (size_t i = 0; i < messages.size(); ++i) {
    ASSERT_TRUE(sha.Update(messages[i].data(), messages[i].size()));
    uint8_t digest[32];
    ASSERT_TRUE(sha.Finish(digest));
    EXPECT_EQ(Hex(digest), Hashlib(messages[i])) << "message " << i;
  }
  uint8_t digest[32];
  ASSERT_TRUE(kshash::Sha256(nullptr, 0, digest));  // nothing at all: the empty digest
  EXPECT_EQ(Hex(digest), Hashlib(""));
}
