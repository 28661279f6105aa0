/*
 * Checks the span encryption calls against openssl AES with a zero IV. BL2 output has its first 64
 * KiB encrypted as one chain under the last 32 bytes of the key package, and the rest is copied
 * plain. BL30 and BL40 are encrypted in 2048-byte chunks, and BL40 uses a key derived from the AES
 * key. Each refused call must leave the directory exactly as it was.
 */
#include "span_encryption.h"

#include <gtest/gtest.h>

#include "crypto_tools.h"
#include "run_program.h"

using enginetest::ListDir;
using enginetest::OpensslAes;
using enginetest::RandomBytes;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {
const std::string kZeroIv(16, '\0');

// Encrypts each 2048-byte slice on its own, restarting from the zero IV. A 5008-byte input becomes
// slices of 2048, 2048 and 912 bytes, which is the form expected of BL30 and BL40 output.
std::string Chunkwise(const TempDir& dir, const std::string& data, const std::string& key) {
  std::string out;
  for (size_t at = 0; at < data.size(); at += 2048) out += OpensslAes(dir, data.substr(at, 2048), key, kZeroIv, true);
  return out;
}

// Turns hex text into raw bytes, two digits per byte, and drops a trailing odd digit. Here it
// turns the SHA-256 hex text into the 32-byte key.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}
}  // namespace

TEST(Bl2Encryption, First64KiBIsOneChainWithZeroIv) {
  TempDir dir;
  const std::string data = RandomBytes(70000, 1), key = RandomBytes(32, 2);
  WriteFile(dir.file("a.bin"), data);
  // The key package form: the key is the last 32 bytes.
  WriteFile(dir.file("user.pkg"), RandomBytes(6976 - 32, 3) + key);
  // With the output field empty, the result is written beside the input as a.bin.enc.
  ASSERT_EQ(qvl_bl2_enc_file({dir.file("a.bin"), dir.file("user.pkg"), ""}), 0);
  const std::string out = ReadFile(dir.file("a.bin.enc"));
  ASSERT_EQ(out.size(), data.size());
  EXPECT_EQ(out.substr(0, 65536), OpensslAes(dir, data.substr(0, 65536), key, kZeroIv, true));
  // The bytes past 65536 (4464 of the 70000) stay plain, and the input file itself is not
  // rewritten.
  EXPECT_EQ(out.substr(65536), data.substr(65536));
  EXPECT_EQ(ReadFile(dir.file("a.bin")), data);
}

TEST(Bl30Bl40Encryption, ChunksMatchOpenssl) {
  TempDir dir;
  const std::string data = RandomBytes(5008, 4), key = RandomBytes(32, 5);
  WriteFile(dir.file("bl30.bin"), data);
  WriteFile(dir.file("k.aes"), key);
  // A second key sharing the first 16 bytes derives the same m4 key.
  WriteFile(dir.file("k2.aes"), key.substr(0, 16) + RandomBytes(16, 6));
  ASSERT_EQ(qvl_bl30_bl40_enc_file({dir.file("bl30.bin"), dir.file("k.aes"), dir.file("m3")}, kSelectorBl30), 0);
  ASSERT_EQ(qvl_bl30_bl40_enc_file({dir.file("bl30.bin"), dir.file("k.aes"), dir.file("m4")}, kSelectorBl40), 0);
  ASSERT_EQ(qvl_bl30_bl40_enc_file({dir.file("bl30.bin"), dir.file("k2.aes"), dir.file("m4b")}, kSelectorBl40), 0);
  EXPECT_EQ(ReadFile(dir.file("m3")), Chunkwise(dir, data, key));
  // The expected BL40 key is the raw SHA-256 of the key's first 16 bytes. So k2.aes, which shares
  // that half, must give the same output as k.aes.
  const std::string derived = Unhex(enginetest::Sha256(key.substr(0, 16)));
  EXPECT_EQ(ReadFile(dir.file("m4")), Chunkwise(dir, data, derived));
  EXPECT_EQ(ReadFile(dir.file("m4")), ReadFile(dir.file("m4b")));
  EXPECT_NE(ReadFile(dir.file("m3")), ReadFile(dir.file("m4")));
}

TEST(SpanEncryption, RefusalsLeaveNoOutputAndNoTemp) {
  TempDir dir;
  WriteFile(dir.file("short"), RandomBytes(65535, 1));
  WriteFile(dir.file("odd"), RandomBytes(4100, 2));
  WriteFile(dir.file("k.aes"), RandomBytes(32, 3));
  WriteFile(dir.file("k33"), RandomBytes(33, 4));
  // This listing is compared after all calls, so any output or temporary file left by a refusal
  // shows up.
  const auto before = ListDir(dir.path());
  // Every call runs while the array is built, before anything is compared. The 65535-byte input is
  // one byte short of 64 KiB, yet the key cases still report key errors, so the key checks come
  // before the length check.
  struct Case {
    const char* what;
    int got;
    int want;
  } cases[] = {
      {"BL2 shorter than 64 KiB", qvl_bl2_enc_file({dir.file("short"), dir.file("k.aes"), ""}), kSpanInputTooShort},
      {"BL2 without key", qvl_bl2_enc_file({dir.file("short"), "", ""}), kSpanNoAesKey},
      {"missing key file", qvl_bl2_enc_file({dir.file("short"), dir.file("none"), ""}), kSpanNoAesKey},
      {"33-byte key file", qvl_bl2_enc_file({dir.file("short"), dir.file("k33"), ""}), kSpanAesKeyBadSize},
      {"missing input", qvl_bl2_enc_file({dir.file("none"), dir.file("k.aes"), ""}), kSpanNoInput},
      {"BL30 not a multiple of 16", qvl_bl30_bl40_enc_file({dir.file("odd"), dir.file("k.aes"), ""}, kSelectorBl30),
       kSpanNotAligned},
      {"BL40 not a multiple of 16", qvl_bl30_bl40_enc_file({dir.file("odd"), dir.file("k.aes"), ""}, kSelectorBl40),
       kSpanNotAligned},
      {"output is the input", qvl_bl30_bl40_enc_file({dir.file("k.aes"), dir.file("k.aes"), dir.file("k.aes")}, kSelectorBl30),
       kSpanOutputIsInput},
      {"output is the key", qvl_bl30_bl40_enc_file({dir.file("k33"), dir.file("k.aes"), dir.file("k.aes")}, kSelectorBl40),
       kSpanNotAligned},
  };
  // "output is the key" expects kSpanNotAligned: the 33-byte input leaves 33 % 16 = 1, so
  // alignment is refused before the output path is looked at.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(ListDir(dir.path()), before);
  EXPECT_FALSE(FileExists(dir.file("short.enc")));
}
