// The part-encryption and pattern commands through the engine program.
#include <gtest/gtest.h>

#include "crypto_tools.h"
#include "test_tools.h"

using enginetest::Engine;
using enginetest::ListDir;
using enginetest::RandomBytes;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(PartCommands, Bl2EncAndBl2Enc3WriteTheSameDefaultOutput) {
  TempDir dir;
  const std::string data = RandomBytes(70000, 1), key = RandomBytes(32, 2);
  WriteFile(dir.file("a.bin"), data);
  WriteFile(dir.file("k.aes"), key);
  auto r = Engine({"--bl2enc", "--input", dir.file("a.bin"), "--aeskey", dir.file("k.aes"), "--level", "3"});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string first = ReadFile(dir.file("a.bin.enc"));
  EXPECT_EQ(first.substr(0, 65536), enginetest::OpensslAes(dir, data.substr(0, 65536), key, std::string(16, '\0'), true));
  r = Engine({"--bl2enc3", "--input", dir.file("a.bin"), "--aeskey", dir.file("k.aes")});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(dir.file("a.bin.enc")), first);
  EXPECT_EQ(r.output, "");  // the commands print nothing of their own
}

TEST(PartCommands, FailuresReachTheParentAndLeaveNothing) {
  TempDir dir;
  WriteFile(dir.file("a.bin"), RandomBytes(70000, 1));
  WriteFile(dir.file("odd.bin"), RandomBytes(100, 1));
  WriteFile(dir.file("k.aes"), RandomBytes(32, 2));
  const auto before = ListDir(dir.path());
  const std::vector<std::vector<std::string>> cases = {
      {"--bl2enc", "--input", dir.file("a.bin")},  // no aeskey
      {"--bl30enc", "--input", dir.file("odd.bin"), "--aeskey", dir.file("k.aes")},
      {"--bl40enc", "--input", dir.file("odd.bin"), "--aeskey", dir.file("k.aes")},
      {"--bl3enc", "--input", dir.file("missing")},
      {"--bl3enc", "--input", dir.file("a.bin"), "--output", dir.file("a.bin")},
  };
  for (const auto& args : cases) {
    auto r = Engine(args);
    EXPECT_NE(r.status, 0) << args[0];
    EXPECT_NE(r.output.find(args[0].substr(2) + " fail["), std::string::npos) << r.output;
  }
  EXPECT_EQ(ListDir(dir.path()), before);
}

TEST(PartCommands, Bl3EncWithoutKeyShowsItsRandomKeyInTheBlock) {
  TempDir dir;
  const std::string data = RandomBytes(3000, 5);
  WriteFile(dir.file("bl31.bin"), data);
  auto r = Engine({"--bl3enc", "--input", dir.file("bl31.bin"), "--compress", "lz4", "--uclcompact", "1"});
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(FileExists(dir.file("bl31.bin.enc")));
  auto check = enginetest::PayloadCheck({"decode", dir.file("bl31.bin.enc"), dir.file("plain")});
  ASSERT_EQ(check.status, 0) << check.output;
  check = enginetest::PayloadCheck({"lz4", dir.file("plain"), dir.file("raw")});
  ASSERT_EQ(check.status, 0) << check.output;
  EXPECT_TRUE(ReadFile(dir.file("raw")) == data);
  // Run again on the payload itself: success, nothing written.
  r = Engine({"--bl3enc", "--input", dir.file("bl31.bin.enc")});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(FileExists(dir.file("bl31.bin.enc.enc")));
}

TEST(PatternCommands, MkpsdPatternMatchesHashlib) {
  TempDir dir;
  auto r = Engine({"--mkpsd", "--password", "0123456789ABCDEF", "--output", dir.file("p.efuse"), "--option", "jtagusb"});
  ASSERT_EQ(r.status, 0) << r.output;
  auto check = enginetest::Tool({enginetest::kPython, std::string(ENGINE_TEST_DIR) + "/password_check.py", dir.file("p.efuse"),
                                 "0123456789ABCDEF", "jtagusb"});
  ASSERT_EQ(check.status, 0) << check.output;
  // The salt is printed first (4 bytes), then the 32-byte record.
  std::string salt_hex = check.output.substr(0, 8), printed;
  for (char c : r.output)
    if (c != ' ' && c != '\n') printed += static_cast<char>(tolower(c));
  EXPECT_EQ(printed.substr(0, 8), salt_hex);
  EXPECT_EQ(printed.size(), 72u);

  r = Engine({"--mkpsd", "--password", "short", "--output", dir.file("q"), "--option", "usb"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("qvl log : Invalid password ! [16 chars]"), std::string::npos) << r.output;
  EXPECT_FALSE(FileExists(dir.file("q")));
}

TEST(PatternCommands, MkcusidForms) {
  TempDir dir;
  auto r = Engine({"--mkcusid", "--customerid", "0x1234", "--output", dir.file("c")});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string c = ReadFile(dir.file("c"));
  ASSERT_EQ(c.size(), 512u);
  EXPECT_EQ(c.substr(264, 8), std::string("\x34\x12\0\0\0\0\0\0", 8));
  r = Engine({"--mkcusid", "--customerid", "ABCD", "--output", dir.file("d")});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("qvl log : Invalid customer ID  ! [5-8 chars]"), std::string::npos) << r.output;
  EXPECT_FALSE(FileExists(dir.file("d")));
}
