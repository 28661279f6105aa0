// bin2hex, sha and mksd against outside tools (xxd, python3 hashlib).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <sstream>

#include "le_bytes.h"
#include "test_tools.h"

using enginetest::Engine;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Deterministic filler: byte i is (i * 131 + seed * 7 + i / 8) mod 256, so the same n and seed
// always give the same bytes. For example, i = 0 with seed 1 gives 7, and i = 8 with seed 1 gives
// (1048 + 7 + 1) mod 256 = 32.
std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 3)) & 0xFF);
  return s;
}

TEST(Bin2Hex, MatchesXxdPlainDump) {
  TempDir dir;
  struct Case {
    size_t bytes;
    int per_line;
  } cases[] = {{0, 1}, {1, 1}, {5, 2}, {33, 16}, {64, 16}, {100, 7}, {300, 256}};
  // Each case writes Bytes(bytes, per_line) and runs xxd -p -c with the same width as the oracle.
  // The engine's file must equal xxd's output exactly, including the empty input and a width of
  // 256, which is wider than the 100-line case's input.
  for (const Case& c : cases) {
    std::string in = dir.file("in" + std::to_string(c.bytes)), out = in + ".hex";
    WriteFile(in, Bytes(c.bytes, c.per_line));
    auto r = Engine({"--bin2hex", "--input", in, "--output", out, "--size", std::to_string(c.per_line)});
    ASSERT_EQ(r.status, 0) << r.output;
    auto xxd = testsupport::RunProgram({"/usr/bin/xxd", "-p", "-c", std::to_string(c.per_line), in});
    ASSERT_EQ(xxd.status, 0);
    EXPECT_EQ(ReadFile(out), xxd.output) << c.bytes << "/" << c.per_line;
  }
  // 33 bytes at 16 a line: two lines of 32 digits and one of 2.
  std::string in = dir.file("in33");
  // This reuses the in33 file the loop wrote with seed 16.
  ASSERT_EQ(Engine({"--bin2hex", "--input", in, "--output", dir.file("d"), "--size", "16"}).status, 0);
  std::string text = ReadFile(dir.file("d"));
  // 33 bytes give 66 hex digits plus three newlines, 69 characters in all. The first newline comes
  // right after the 32nd digit, at index 32.
  EXPECT_EQ(text.size(), 33u + 33u + 3u);
  EXPECT_EQ(text.find('\n'), 32u);
  // Without a size, one byte a line.
  ASSERT_EQ(Engine({"--bin2hex", "--input", dir.file("in5"), "--output", dir.file("one")}).status, 0);
  // in5 holds 5 bytes. At one byte a line that is five lines of two digits and a newline, 15
  // characters.
  EXPECT_EQ(ReadFile(dir.file("one")).size(), 15u);
}

TEST(Bin2Hex, RefusalsFailAndLeaveNoOutput) {
  TempDir dir;
  WriteFile(dir.file("in"), "abc");
  const std::vector<std::vector<std::string>> cases = {
      {"--output", dir.file("out")},                                            // no input
      {"--input", dir.file("missing"), "--output", dir.file("out")},            // unreadable input
      {"--input", dir.file("in")},                                              // no output
      {"--input", dir.file("in"), "--output", dir.file("no/such/dir/out")},     // output cannot be created
      {"--input", dir.file("in"), "--output", dir.file("out"), "--size", "0"},  // the line loop needs a byte
      {"--input", dir.file("in"), "--output", dir.file("out"), "--size", "two"},
      {"--input", dir.file("in"), "--output", dir.file("out"), "--size", "-4"},
  };
  // Each case gets --bin2hex in front. Every refusal must exit nonzero, print the " bin2hex fail["
  // marker and leave no "out" file. That holds for a width of zero, for text, and for a negative
  // number. args.back() labels a failing case.
  for (auto args : cases) {
    args.insert(args.begin(), "--bin2hex");
    auto r = Engine(args);
    EXPECT_NE(r.status, 0) << args.back();
    EXPECT_NE(r.output.find(" bin2hex fail["), std::string::npos) << r.output;
    EXPECT_FALSE(FileExists(dir.file("out"))) << args.back();
  }
}

// A boot image: 2048-byte header, then kernel, ramdisk and second stage, each
// padded to the page size.
std::string BootImage(uint32_t kernel, uint32_t ramdisk, uint32_t second, uint32_t page) {
  // The header is 2048 zero bytes carrying the magic and four little-endian words. The kernel size
  // sits at offset 8, the ramdisk at 16, the second stage at 24 and the page size at 36.
  std::string header(2048, '\0');
  std::memcpy(&header[0], "ANDROID!", 8);
  auto put = [&](size_t at, uint32_t v) { qvl::put_le32(reinterpret_cast<unsigned char*>(&header[at]), v); };
  put(8, kernel);
  put(16, ramdisk);
  put(24, second);
  put(36, page);
  auto padded = [&](uint32_t n, unsigned seed) {
    std::string s = Bytes(n, seed);
    // Pads each part up to the next page multiple with 0xEE bytes. For n = 100 and page = 2048
    // that adds 1948 bytes, and for n = 4096 it adds none. A zero page skips the padding, which
    // lets the broken-image test build a header with page size 0.
    if (page) s.append((page - n % page) % page, '\xEE');
    return s;
  };
  return header + padded(kernel, 1) + padded(ramdisk, 2) + padded(second, 3);
}

// The digests python3 computes from the image, in the engine's dump form.
std::string ExpectedShaLines(const std::string& path) {
  // The script reads the four sizes at the same offsets and hashes each part starting from byte
  // 2048, stepping over the padding. For each part it prints the length in hex and then the digest
  // as two lines of 16 uppercase hex bytes. An empty part still prints the digest of empty input.
  const char* script =
      "import hashlib,struct,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "k,r,s,p=[struct.unpack_from('<I',d,o)[0] for o in (8,16,24,36)]\n"
      "pos=2048\n"
      "for n in (k,r,s):\n"
      "  h=hashlib.sha256(d[pos:pos+n]).digest()\n"
      "  print('sha len=0x%x' % n)\n"
      "  print(' '.join('%02X' % b for b in h[:16])); print(' '.join('%02X' % b for b in h[16:]))\n"
      "  pos+=n+(p-n%p)%p\n";
  return enginetest::Python(script, {path}).output;
}

TEST(Sha, DigestsOfTheBootImagePartsMatchHashlib) {
  TempDir dir;
  struct Case {
    uint32_t kernel, ramdisk, second, page;
    int dummy_reads;
  } cases[] = {{4096, 100, 0, 2048, 1}, {5000, 4096, 77, 4096, 1}, {0, 0, 0, 2048, 0}, {3, 5, 9, 2048, 2}};
  for (const Case& c : cases) {
    std::string img = dir.file("boot" + std::to_string(c.kernel) + ".img");
    WriteFile(img, BootImage(c.kernel, c.ramdisk, c.second, c.page));
    auto r = Engine({"--sha", img});
    ASSERT_EQ(r.status, 0) << r.output;
    std::string got;  // the engine's lines without the "\nqvl log : " prefix and the dummy reads
    size_t dummies = 0;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
      // Dummy-read lines are only counted, not compared with python's output. Each case states how
      // many it expects.
      if (line.rfind("qvl log : dummy read", 0) == 0) {
        ++dummies;
        continue;
      }
      if (line.empty()) continue;
      if (line.rfind("qvl log : ", 0) == 0) line = line.substr(10, line.size() - 10 - 4);  // " ..."
      // A trailing space after the last hex byte is dropped. Python's join leaves none, so the
      // lines can be compared as whole strings.
      if (!line.empty() && line.back() == ' ') line.pop_back();
      got += line + "\n";
    }
    EXPECT_EQ(got, ExpectedShaLines(img)) << r.output;
    EXPECT_EQ(dummies, static_cast<size_t>(c.dummy_reads)) << r.output;
    EXPECT_TRUE(FileExists(img + ".sha"));
    // On success the engine leaves an empty .sha file beside the image.
    EXPECT_EQ(ReadFile(img + ".sha"), "");
  }
  auto r = Engine({"--sha", dir.file("boot4096.img")});
  EXPECT_NE(r.output.find("qvl log : dummy read 0x79c\n"), std::string::npos) << r.output;  // 2048 - 100
  // No dummy read of length zero may appear, even though the 4096-byte kernel fills its two pages
  // exactly.
  EXPECT_EQ(r.output.find("dummy read 0x0"), std::string::npos);
}

TEST(Sha, BrokenImagesFailCleanly) {
  TempDir dir;
  // A page size of 0 is expected to fail with code -2. A header claiming an 8192-byte kernel, cut
  // to 4000 bytes, is expected to fail with -3. A missing argument or a missing file gives -1.
  WriteFile(dir.file("page0.img"), BootImage(100, 100, 0, 0));
  std::string truncated = BootImage(8192, 0, 0, 2048).substr(0, 4000);
  WriteFile(dir.file("short.img"), truncated);
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {{{"--sha"}, -1},
               {{"--sha", dir.file("missing.img")}, -1},
               {{"--sha", dir.file("page0.img")}, -2},
               {{"--sha", dir.file("short.img")}, -3}};
  for (const Case& c : cases) {
    auto r = Engine(c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("sha fail[" + std::to_string(c.code) + "]!"), std::string::npos) << r.output;
  }
  // Neither broken image may leave a .sha file behind.
  EXPECT_FALSE(FileExists(dir.file("page0.img.sha")));
  EXPECT_FALSE(FileExists(dir.file("short.img.sha")));
}

TEST(Mksd, PrefixesFiveHundredTwelveFillBytes) {
  TempDir dir;
  // For sizes 0, 1, 10240 and 25000, the output is 512 bytes followed by the input unchanged. The
  // content of the 512 bytes is not checked.
  for (size_t n : {0u, 1u, 10240u, 25000u}) {
    std::string in = dir.file("in"), out = dir.file("out");
    WriteFile(in, Bytes(n, 9));
    auto r = Engine({"--mksd", "--input", in, "--output", out});
    ASSERT_EQ(r.status, 0) << r.output;
    std::string sd = ReadFile(out);
    ASSERT_EQ(sd.size(), 512 + n);
    EXPECT_EQ(sd.substr(512), Bytes(n, 9));
  }
  // A missing output and a missing input both report fail[-1]. The missing-input run must not
  // create o2.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--mksd", "--input", dir.file("in")},
        std::vector<std::string>{"--mksd", "--input", dir.file("none"), "--output", dir.file("o2")}}) {
    auto r = Engine(args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find(" mksd fail[-1]!"), std::string::npos);
  }
  EXPECT_FALSE(FileExists(dir.file("o2")));
}

}  // namespace
