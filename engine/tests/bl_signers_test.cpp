// bl2sig, bl2sig3, bl30sig, bl40sig and pxpproc through the engine program,
// checked against the layouts by signer_check.py and openssl.
#include <gtest/gtest.h>

#include "signer_fixtures.h"

using enginetest::Engine;
using enginetest::ListDir;
using enginetest::Package;
using enginetest::RandomBytes;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// One BL signer run: the engine option, the selector the reference builder takes for the same BL,
// how many random bytes the input starts with, the --skipsector value passed, the package size the
// run must write, and how many zero bytes follow the random ones.
struct BlCase {
  const char* word;
  const char* selector;
  size_t input;
  int skip;
  size_t package;
  size_t zeros = 0;  // zero bytes behind the input's random ones
};

}  // namespace

// Runs every unkeyed case through the engine, which writes its package as the input name plus
// ".pkg", then lets signer_check.py build a reference next to each in one batch and needs each
// package to equal its reference byte for byte.
TEST(BlSigners, UnsignedPackagesMatchTheLayout) {
  // The package size follows from the input: a 1000-byte BL30 gives 4096 + 1024 and a 512-byte one
  // 4096 + 512, while every BL2 and BL40 case is 65536. The two zero-tailed BL2 inputs, 0xE000 +
  // 0x2000 and 0xF000 + 0x31000 bytes, still give 65536.
  const BlCase cases[] = {
      {"--bl2sig", "2", 100, 0, 65536},    {"--bl2sig", "2", 0xF000, 1, 65536},
      {"--bl30sig", "0x30", 1000, 0, 4096 + 1024}, {"--bl40sig", "0x40", 0xF000, 4, 65536},
      {"--bl30sig", "0x30", 512, 9, 4096 + 512},  // skipsector above 4 counts as 4
      // A raw BL2 zero-padded to its 64 KiB area, and one with a long zero
      // tail: cut at 0xF000, nothing lost.
      {"--bl2sig", "2", 0xE000, 0, 65536, 0x2000}, {"--bl2sig", "2", 0xF000, 0, 65536, 0x31000},
  };
  TempDir dir;
  enginetest::CheckBatch refs;
  std::vector<std::string> outs;
  for (const BlCase& c : cases) {
    const std::string in = dir.file("fw" + std::to_string(outs.size()) + ".bin"), out = in + ".pkg";
    // Seeding with the input size keeps each case's bytes fixed from run to run and different
    // between cases.
    WriteFile(in, RandomBytes(c.input, static_cast<unsigned>(c.input)) + std::string(c.zeros, '\0'));
    auto r = Engine({c.word, "--input", in, "--skipsector", std::to_string(c.skip)});
    ASSERT_EQ(r.status, 0) << c.word << r.output;
    EXPECT_EQ(ReadFile(out).size(), c.package) << c.word;
    // The reference gets the value the engine acts on, so the skipsector 9 case is built with 4.
    const int skip = c.skip > 4 ? 4 : c.skip;
    refs.Add({"blref", out, in, c.selector, std::to_string(skip), out + ".ref"});
    outs.push_back(out);
  }
  // The engine runs all come first, so the reference script starts only once for the whole table.
  auto ref = refs.Run();
  ASSERT_EQ(ref.status, 0) << ref.output;
  for (const auto& out : outs) EXPECT_EQ(enginetest::Tool({"cmp", out + ".ref", out}).status, 0) << out;
}

// Keyed signing: each output is checked in one batch against the raw input it came from, with the
// package and its public key. That is how a package signed again is shown to carry the raw payload
// once and not a package within a package.
TEST(BlSigners, SignedPackagesVerifyAndResigningDoesNotNest) {
  const auto& pkg = Package(2048);
  TempDir dir;
  WriteFile(dir.file("bl2.bin"), RandomBytes(100, 7));
  WriteFile(dir.file("bl30.bin"), RandomBytes(0xF000, 8));
  WriteFile(dir.file("bl2-64k.bin"), RandomBytes(0xEF01, 9) + std::string(0x10000 - 0xEF01, '\0'));
  // With --bl2sig3 the output takes the name of the input plus ".sig", and with --bl2sig below it
  // takes ".encrypt".
  auto r = Engine({"--bl2sig3", "--input", dir.file("bl2.bin"), "--qvluserkey", pkg.path});
  ASSERT_EQ(r.status, 0) << r.output;
  enginetest::CheckBatch checks;
  checks.Add({"bl", dir.file("bl2.bin.sig"), dir.file("bl2.bin"), "2", pkg.path, pkg.pub});
  // A raw BL2 zero-padded to 64 KiB is cut at 0xF000.
  r = Engine({"--bl2sig", "--input", dir.file("bl2-64k.bin"), "--qvluserkey", pkg.path});
  ASSERT_EQ(r.status, 0) << r.output;
  checks.Add({"bl", dir.file("bl2-64k.bin.encrypt"), dir.file("bl2-64k.bin"), "2", pkg.path, pkg.pub});
  // Signing the package again takes the payload at 4096.
  r = Engine({"--bl2sig", "--input", dir.file("bl2.bin.sig"), "--qvluserkey", pkg.path});
  ASSERT_EQ(r.status, 0) << r.output;
  // The expected payload is the raw bl2.bin, not the .sig package that went in.
  checks.Add({"bl", dir.file("bl2.bin.sig.encrypt"), dir.file("bl2.bin"), "2", pkg.path, pkg.pub});

  r = Engine({"--bl30sig", "--input", dir.file("bl30.bin"), "--qvluserkey", pkg.path, "--output", dir.file("o")});
  ASSERT_EQ(r.status, 0) << r.output;
  // 0xF000 bytes of BL30 fill the whole 64 KiB package.
  EXPECT_EQ(ReadFile(dir.file("o")).size(), 65536u);
  checks.Add({"bl", dir.file("o"), dir.file("bl30.bin"), "0x30", pkg.path, pkg.pub});
  r = Engine({"--bl30sig", "--input", dir.file("o"), "--qvluserkey", pkg.path, "--output", dir.file("o2")});
  ASSERT_EQ(r.status, 0) << r.output;
  // Signed again, o2 must still hold the payload of bl30.bin.
  checks.Add({"bl", dir.file("o2"), dir.file("bl30.bin"), "0x30", pkg.path, pkg.pub});
  auto check = checks.Run();
  EXPECT_EQ(check.status, 0) << check.output;
}

// Each refused run must fail with a non-zero status and a line that names its cause. The listing
// taken before the runs must still match afterwards, so no refusal leaves an output or a scratch
// file.
TEST(BlSigners, RefusalsNameTheirCauseAndLeaveNothing) {
  const auto& pkg = Package(2048);
  TempDir dir;
  WriteFile(dir.file("long.bin"), RandomBytes(70000, 1));
  // Zeros up to 0xF000 and past it, but one byte past it is not zero.
  WriteFile(dir.file("tail.bin"), std::string(0xFFFF, '\0') + "\x01");
  // 0xF001 bytes are reported as len=0xf200, the length rounded up to a whole 512 bytes.
  WriteFile(dir.file("f001.bin"), RandomBytes(0xF001, 2));
  WriteFile(dir.file("ok.bin"), RandomBytes(600, 3));
  // Cut to 6975 bytes, the package no longer loads.
  WriteFile(dir.file("short.pkg"), ReadFile(pkg.path).substr(0, 6975));
  const auto before = ListDir(dir.path());
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bl2sig", "--input", dir.file("long.bin"), "--qvluserkey", pkg.path}, "Illegal BL2 file length"},
      {{"--bl2sig", "--input", dir.file("tail.bin")},
       "qvl log: error! Illegal BL2 file length [" + dir.file("tail.bin") +
           "] len=0x10000, max is 0xf000\nqvl log: the BL2 holds non-zero bytes behind offset 0xf000\n"},
      {{"--bl30sig", "--input", dir.file("f001.bin")}, "len=0xf200, max is 0xf000"},
      {{"--bl40sig", "--input", dir.file("missing")}, "Illegal input"},
      {{"--bl2sig", "--input", dir.file("ok.bin"), "--qvluserkey", pkg.path, "--skipsector", "1"}, "fail["},
      {{"--bl2sig", "--input", dir.file("ok.bin"), "--qvluserkey", dir.file("short.pkg")}, "fail["},
      {{"--bl2sig3", "--qvluserkey", pkg.path}, "fail["},  // fewer than four arguments
      {{"--bl2sig3", "--input", dir.file("ok.bin"), "--keymax", dir.file("none")}, "Illegal [keymax]"},
      {{"--bl2sig3", "--output", dir.file("x")}, "Please set input first!"},
      {{"--pxpproc", "--input", dir.file("ok.bin")}, "pxpproc fail["},
  };
  for (const auto& c : cases) {
    auto r = Engine(c.first);
    EXPECT_NE(r.status, 0) << c.first[0];
    EXPECT_NE(r.output.find(c.second), std::string::npos) << r.output;
  }
  EXPECT_EQ(ListDir(dir.path()), before);
}
