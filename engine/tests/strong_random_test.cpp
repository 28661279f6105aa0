#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "strong_random.h"

TEST(StrongRandom, UnseededGeneratorRefusesAndWipes) {
  StrongRandom rng;
  unsigned char buf[32];
  std::memset(buf, 0xAA, sizeof buf);
  EXPECT_NE(rng.fill(buf, sizeof buf), 0);
  for (unsigned char c : buf) EXPECT_EQ(c, 0);
}

TEST(StrongRandom, FillsRequestsLargerThanOneDrbgCall) {
  StrongRandom rng;
  ASSERT_EQ(rng.seed("rsa_genkey"), 0);
  // Larger than the DRBG's per-call limit, so the chunking is exercised;
  // the tail must be drawn too (not left zero).
  std::vector<unsigned char> a(5000, 0), b(5000, 0);
  ASSERT_EQ(rng.fill(a.data(), a.size()), 0);
  ASSERT_EQ(rng.fill(b.data(), b.size()), 0);
  EXPECT_NE(a, b);
  std::set<unsigned char> tail(a.end() - 64, a.end());
  EXPECT_GT(tail.size(), 16u);
  // f_rng/p_rng serves mbed TLS calls the same way.
  unsigned char c[2048] = {};
  EXPECT_EQ(StrongRandom::f_rng(rng.p_rng(), c, sizeof c), 0);
  EXPECT_NE(std::memcmp(c, a.data(), 32), 0);
}

TEST(StrongRandom, OneShotDrawsDistinctKeys) {
  unsigned char k1[32], k2[32];
  ASSERT_EQ(qvl_strong_random("payload_key", k1, sizeof k1), 0);
  ASSERT_EQ(qvl_strong_random("payload_key", k2, sizeof k2), 0);
  EXPECT_NE(std::memcmp(k1, k2, sizeof k1), 0);
}
