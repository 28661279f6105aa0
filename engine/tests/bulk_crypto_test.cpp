#include "bulk_crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypto_tools.h"
#include "run_program.h"

using enginetest::OpensslAes;
using enginetest::RandomBytes;
using testsupport::TempDir;

namespace {

uint8_t* U8(std::string& s) { return reinterpret_cast<uint8_t*>(&s[0]); }
const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Feeds `data` to `fn` in pieces of the given sizes, cycling through them.
template <typename Fn>
bool InPieces(std::string& data, const std::vector<size_t>& sizes, Fn fn) {
  bool ok = true;
  size_t i = 0;
  for (size_t at = 0; at < data.size(); ++i) {
    const size_t n = std::min(sizes[i % sizes.size()], data.size() - at);
    ok = fn(U8(data) + at, n) && ok;
    at += n;
  }
  return ok;
}

// Splits in whole AES blocks that cross the chain's pieces in every way a
// caller's pieces can.
const std::vector<std::vector<size_t>> kSplits = {
    {16}, {48, 16, 80}, {64}, {4096}, {65536, 16}, {1 << 20},
};

}  // namespace

// One chain across pieces, in place, both ways: decryption hands back every
// block as it goes (nothing held back for padding that never comes).
TEST(BulkAesCbc, PiecesFormOneChainBothWays) {
  TempDir dir;
  const std::string plain = RandomBytes(70000 / 16 * 16, 2), key = RandomBytes(32, 3), iv = RandomBytes(16, 4);
  const std::string cipher = OpensslAes(dir, plain, key, iv, true);
  ASSERT_EQ(cipher.size(), plain.size());
  for (const auto& split : kSplits) {
    std::string buf = plain;
    qvl::BulkAesCbc enc(U8(key), U8(iv), true);
    ASSERT_TRUE(InPieces(buf, split, [&](uint8_t* p, size_t n) { return enc.update(p, n); }));
    EXPECT_TRUE(buf == cipher) << "encrypt, first piece " << split[0];
    qvl::BulkAesCbc dec(U8(key), U8(iv), false);
    ASSERT_TRUE(InPieces(buf, split, [&](uint8_t* p, size_t n) { return dec.update(p, n); }));
    EXPECT_TRUE(buf == plain) << "decrypt, first piece " << split[0];
  }
  std::string buf = plain;
  ASSERT_TRUE(qvl::bulk_aes256_cbc(U8(buf), buf.size(), U8(key), U8(iv), true));
  EXPECT_TRUE(buf == cipher);
  ASSERT_TRUE(qvl::bulk_aes256_cbc(U8(buf), buf.size(), U8(key), U8(iv), false));
  EXPECT_TRUE(buf == plain);
}

TEST(BulkAesCbc, RestartBeginsAFreshChainAndAMisalignedPieceFailsForGood) {
  TempDir dir;
  const std::string key = RandomBytes(32, 5), iv = RandomBytes(16, 6), iv2 = RandomBytes(16, 7);
  const std::string a = RandomBytes(2048, 8), b = RandomBytes(2048, 9);
  for (bool encrypt : {true, false}) {
    std::string x = a, y = b;
    qvl::BulkAesCbc aes(U8(key), U8(iv), encrypt);
    ASSERT_TRUE(aes.update(U8(x), x.size()));
    ASSERT_TRUE(aes.restart(U8(iv2)));
    ASSERT_TRUE(aes.update(U8(y), y.size()));
    EXPECT_TRUE(x == OpensslAes(dir, a, key, iv, encrypt)) << encrypt;
    EXPECT_TRUE(y == OpensslAes(dir, b, key, iv2, encrypt)) << encrypt;
  }
  std::string odd = a;
  qvl::BulkAesCbc aes(U8(key), U8(iv), true);
  EXPECT_FALSE(aes.update(U8(odd), 24));
  EXPECT_TRUE(odd == a);  // refused before a byte changed
  EXPECT_FALSE(aes.update(U8(odd), 16));
  EXPECT_FALSE(aes.ok());
  EXPECT_FALSE(qvl::bulk_aes256_cbc(U8(odd), 100, U8(key), U8(iv), true));
}
