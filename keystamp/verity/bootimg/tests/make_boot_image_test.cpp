// The boot-image writer, checked by an independent python parser (layout,
// padding, size, identity recomputed with hashlib) and against the
// platform's own mkbootimg where it is installed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "make_boot_image.h"
#include "output_placements.h"
#include "python_runner.h"
#include "run_program.h"

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

const std::string kParser = std::string(BOOTIMG_TEST_DIR) + "/check_bootimg.py";
// Passed only as argv[0], which MakeBootImage skips.
const std::string kProgram = "./bin/mkbootimg.exe";

class MakeBootImageTest : public ::testing::Test {
 protected:
  // A file of `size` bytes of a pattern that differs per seed.
  std::string Part(const std::string& name, size_t size, int seed = 1) {
    std::string data(size, '\0');
    // Bytes range from 1 to 251 and are never zero, so a part cannot be mistaken for padding; seed
    // 1 starts with 18.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 31 + seed * 17) % 251 + 1);
    WriteFile(dir_.file(name), data);
    return dir_.file(name);
  }

  int Make(std::vector<std::string> args, std::string* messages = nullptr) {
    // Supplies the argv[0] that MakeBootImage skips.
    args.insert(args.begin(), kProgram);
    return MakeBootImage(args, messages);
  }

  // Runs the parser; fills `json` with its output and returns its status.
  int Check(const std::string& image, std::string* json, const std::string& extract = "") {
    std::vector<std::string> args = {image};
    // With a folder given, the parser also writes the parts it found there, which the layout test
    // compares with the inputs.
    if (!extract.empty()) args.push_back(extract);
    RunResult r = testsupport::PythonScript(kParser, args);
    *json = r.output;
    return r.status;
  }

  static long Field(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\": ");
    if (at == std::string::npos) return -1;
    // key.size() + 4 skips the two quotes, the colon and the space. An absent key gives -1, and a
    // non-numeric value makes stol throw.
    return std::stol(json.substr(at + key.size() + 4));
  }

  static std::string Text(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\": \"");
    if (at == std::string::npos) return "?";
    // One more than in Field, to skip the value's opening quote. An absent key gives "?".
    const size_t from = at + key.size() + 5;
    return json.substr(from, json.find('"', from) - from);
  }

  TempDir dir_;
};

// Rounds up to whole pages: Pages(5000, 2048) = 6144, and Pages(0, 4096) = 0.
size_t Pages(size_t n, size_t page) { return (n + page - 1) / page * page; }

TEST_F(MakeBootImageTest, LayoutsPassTheIndependentParser) {
  struct Case {
    size_t kernel;
    long ramdisk;  // -1: "NONE"
    long second;   // -1: no second stage
    size_t page;
  };
  const Case cases[] = {
      {5000, 3000, -1, 2048},   // 2048 + 6144 + 4096 = 12288
      {4096, 2048, 100, 2048},  // exact multiples get no padding; 1948 zeros after the 100
      {5000, -1, -1, 2048},     // no ramdisk section, its zero size still hashed
      {0, 10, 1, 4096},         // an empty kernel
      {4097, 1, 4096, 4096},
  };
  int index = 0;
  // Files in each case carry its index, so cases never reuse a part, image or extract folder.
  for (const Case& c : cases) {
    SCOPED_TRACE(index);
    const std::string n = std::to_string(index++);
    std::vector<std::string> args = {"--kernel", Part("k" + n, c.kernel, 1), "--pagesize",
                                     std::to_string(c.page), "-o", dir_.file("boot" + n + ".img")};
    args.push_back("--ramdisk");
    args.push_back(c.ramdisk < 0 ? "NONE" : Part("r" + n, static_cast<size_t>(c.ramdisk), 2));
    if (c.second >= 0) {
      args.push_back("--second");
      args.push_back(Part("s" + n, static_cast<size_t>(c.second), 3));
    }
    std::string messages;
    ASSERT_EQ(Make(args, &messages), kBootImageOk) << messages;
    // A successful build prints nothing.
    EXPECT_EQ(messages, "");

    const std::string extract = dir_.file("x" + n);
    ASSERT_EQ(mkdir(extract.c_str(), 0700), 0);
    std::string json;
    ASSERT_EQ(Check(dir_.file("boot" + n + ".img"), &json, extract), 0) << json;
    const size_t ramdisk = c.ramdisk < 0 ? 0 : static_cast<size_t>(c.ramdisk);
    const size_t second = c.second < 0 ? 0 : static_cast<size_t>(c.second);
    EXPECT_EQ(Field(json, "page_size"), static_cast<long>(c.page));
    // The header page plus each part rounded up. The empty-kernel case gives 4096 + 0 + 4096 +
    // 4096 = 12288.
    EXPECT_EQ(Field(json, "file_size"),
              static_cast<long>(c.page + Pages(c.kernel, c.page) + Pages(ramdisk, c.page) +
                                Pages(second, c.page)));
    EXPECT_EQ(Field(json, "kernel_offset"), static_cast<long>(c.page));
    // The ramdisk follows the kernel's whole pages; with an empty kernel both offsets equal the
    // page size.
    EXPECT_EQ(Field(json, "ramdisk_offset"), static_cast<long>(c.page + Pages(c.kernel, c.page)));
    EXPECT_EQ(ReadFile(extract + "/kernel"), ReadFile(dir_.file("k" + n)));
    EXPECT_EQ(Field(json, "ramdisk_size"), static_cast<long>(ramdisk));
    if (c.ramdisk >= 0) {
      EXPECT_EQ(ReadFile(extract + "/ramdisk"), ReadFile(dir_.file("r" + n)));
    }
    EXPECT_EQ(Field(json, "second_size"), static_cast<long>(second));
    if (c.second >= 0) {
      EXPECT_EQ(ReadFile(extract + "/second"), ReadFile(dir_.file("s" + n)));
    }
  }
}

TEST_F(MakeBootImageTest, TheExampleImageHasItsPartsWhereExpected) {
  ASSERT_EQ(Make({"--kernel", Part("k", 5000), "--ramdisk", Part("r", 3000, 2), "--output",
                  dir_.file("boot.img")}),
            kBootImageOk);
  const std::string image = ReadFile(dir_.file("boot.img"));
  // Four 2048-byte pages: the header, two for the 5000-byte kernel and two for the 3000-byte
  // ramdisk.
  ASSERT_EQ(image.size(), 12288u);
  EXPECT_EQ(image.substr(0, 8), "ANDROID!");
  EXPECT_EQ(image.substr(2048, 5000), ReadFile(dir_.file("k")));
  // The kernel ends at 2048 + 5000 = 7048, and zeros fill up to 8192, where the ramdisk starts.
  EXPECT_EQ(image.substr(7048, 8192 - 7048), std::string(8192 - 7048, '\0'));
  EXPECT_EQ(image.substr(8192, 3000), ReadFile(dir_.file("r")));
}

TEST_F(MakeBootImageTest, OneBitChangeIsCaught) {
  ASSERT_EQ(Make({"--kernel", Part("k", 5000), "--ramdisk", Part("r", 3000, 2), "--second",
                  Part("s", 100, 3), "-o", dir_.file("boot.img")}),
            kBootImageOk);
  const std::string image = ReadFile(dir_.file("boot.img"));
  std::string json;
  ASSERT_EQ(Check(dir_.file("boot.img"), &json), 0) << json;
  // Kernel, ramdisk, second stage, a size field, the digest, the identity's
  // zero tail, and the paddings after the header, kernel and second stage.
  for (size_t at : {2048u, 9000u, 10240u, 8u, 16u, 24u, 580u, 600u, 700u, 7100u, 12287u}) {
    SCOPED_TRACE(at);
    std::string changed = image;
    // Only the lowest bit of one byte is flipped, and the parser must exit with 1 for every
    // position.
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    WriteFile(dir_.file("changed.img"), changed);
    EXPECT_EQ(Check(dir_.file("changed.img"), &json), 1) << json;
  }
}

TEST_F(MakeBootImageTest, AddressesAreBasePlusOffsets) {
  const std::string k = Part("k", 10), r = Part("r", 10, 2), s = Part("s", 10, 3);
  std::string json;
  // The dm-verity pipeline's call.
  ASSERT_EQ(Make({"--kernel", k, "--base", "0x0", "--kernel_offset", "0x1080000", "--ramdisk", r,
                  "--second", s, "--output", dir_.file("verity.img")}),
            kBootImageOk);
  ASSERT_EQ(Check(dir_.file("verity.img"), &json), 0) << json;
  // Only base and kernel offset are given, so the other addresses are the default offsets over
  // base 0.
  EXPECT_EQ(Field(json, "kernel_addr"), 0x1080000);
  EXPECT_EQ(Field(json, "ramdisk_addr"), 0x1000000);
  EXPECT_EQ(Field(json, "second_addr"), 0xf00000);
  EXPECT_EQ(Field(json, "tags_addr"), 0x100);

  ASSERT_EQ(Make({"--kernel", k, "--ramdisk", r, "-o", dir_.file("default.img")}), kBootImageOk);
  ASSERT_EQ(Check(dir_.file("default.img"), &json), 0) << json;
  EXPECT_EQ(Field(json, "kernel_addr"), 0x10008000);
  EXPECT_EQ(Field(json, "ramdisk_addr"), 0x11000000);
  EXPECT_EQ(Field(json, "second_addr"), 0x10f00000);
  EXPECT_EQ(Field(json, "tags_addr"), 0x10000100);

  // 32-bit sums wrap; a later option replaces an earlier one.
  ASSERT_EQ(Make({"--kernel", k, "--ramdisk", r, "--base", "10", "--base", "fffffff0",
                  "--kernel_offset", "0x20", "--ramdisk_offset", "0", "--second_offset", "1",
                  "--tags_offset", "10", "-o", dir_.file("wrap.img")}),
            kBootImageOk);
  ASSERT_EQ(Check(dir_.file("wrap.img"), &json), 0) << json;
  // The second --base wins, giving 0xfffffff0. Adding 0x20 wraps to 0x10, and adding the tags
  // offset 0x10 wraps to 0.
  EXPECT_EQ(Field(json, "kernel_addr"), 0x10);
  EXPECT_EQ(Field(json, "ramdisk_addr"), 0xfffffff0);
  EXPECT_EQ(Field(json, "second_addr"), 0xfffffff1);
  EXPECT_EQ(Field(json, "tags_addr"), 0);
}

TEST_F(MakeBootImageTest, BoardAndCommandLineAtTheirLongest) {
  // One character below the 16-byte and 512-byte fields, which leaves room for the terminating
  // zero.
  const std::string board(15, 'b'), cmdline(511, 'c');
  std::string json;
  ASSERT_EQ(Make({"--kernel", Part("k", 10), "--ramdisk", "NONE", "--board", board, "--cmdline",
                  cmdline, "-o", dir_.file("boot.img")}),
            kBootImageOk);
  ASSERT_EQ(Check(dir_.file("boot.img"), &json), 0) << json;
  EXPECT_EQ(Text(json, "board"), board);
  EXPECT_EQ(Text(json, "cmdline"), cmdline);
}

TEST_F(MakeBootImageTest, RefusalsGiveTheirMessageAndNoFile) {
  const std::string k = Part("k", 10), r = Part("r", 10, 2);
  const std::string out = dir_.file("boot.img");
  const std::string missing = dir_.file("missing");
  struct Case {
    std::vector<std::string> args;
    int result;
    std::string messages;
  };
  // Each case lists the arguments, the expected result and the exact message text. An empty
  // message means the refusal is silent, as for a missing value or an unknown option.
  const Case cases[] = {
      {{}, kBootImageFailed, "error: no output filename specified\n"},
      {{"--kernel", k}, kBootImageFailed, "error: no output filename specified\n"},
      {{"-o", out, "--ramdisk", r}, kBootImageFailed, "error: no kernel image specified\n"},
      {{"-o", out, "--kernel", k}, kBootImageFailed, "error: no ramdisk image specified\n"},
      {{"-o", out, "--kernel", k, "--ramdisk", r, "--pagesize", "1024"},
       kBootImageUnsupportedPageSize, "error: unsupported page size 1024\n"},
      // The page size is refused as soon as it is read.
      {{"--pagesize", "8192", "--bogus", "x"}, kBootImageUnsupportedPageSize,
       "error: unsupported page size 8192\n"},
      {{"-o", out, "--kernel", k, "--ramdisk", r, "--pagesize"}, kBootImageFailed, ""},
      {{"-o", out, "--kernel", k, "--ramdisk", r, "--bogus", "x"}, kBootImageFailed, ""},
      {{"-o", out, "--kernel", k, "--ramdisk", r, "--board", std::string(16, 'b')},
       kBootImageFailed, "error: board name too large\n"},
      {{"-o", out, "--kernel", k, "--ramdisk", r, "--cmdline", std::string(512, 'c')},
       kBootImageFailed, "error: kernel commandline too large\n"},
      {{"-o", out, "--kernel", missing, "--ramdisk", r}, kBootImageFailed,
       "error: could not load kernel '" + missing + "'\n"},
      {{"-o", out, "--kernel", k, "--ramdisk", missing}, kBootImageFailed,
       "error: could not load ramdisk '" + missing + "'\n"},
      {{"-o", out, "--kernel", k, "--ramdisk", r, "--second", missing}, kBootImageFailed,
       "error: could not load secondstage '" + missing + "'\n"},
      {{"-o", missing + "/boot.img", "--kernel", k, "--ramdisk", r}, kBootImageFailed,
       "error: could not create '" + missing + "/boot.img'\n"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(index++);
    std::string messages;
    EXPECT_EQ(Make(c.args, &messages), c.result);
    EXPECT_EQ(messages, c.messages);
    // No refusal may leave a file at the output name, whether it came before or after the output
    // was opened.
    EXPECT_FALSE(FileExists(out));
  }
}

TEST_F(MakeBootImageTest, PartOver4GiBIsRefusedNotTruncated) {
  // Sparse: nothing is written to disk, and it must be refused before it
  // would be read.
  const std::string big = dir_.file("big");
  WriteFile(big, "");
  // 0x100000001 is 4294967297 bytes, two above kBootImageMaxPartSize. The file is sparse, so only
  // its length is set.
  ASSERT_EQ(truncate(big.c_str(), 0x100000001LL), 0);
  std::string messages;
  EXPECT_EQ(Make({"-o", dir_.file("boot.img"), "--kernel", Part("k", 10), "--ramdisk", big},
                 &messages),
            kBootImageFailed);
  EXPECT_EQ(messages, "error: could not load ramdisk '" + big + "'\n");
  EXPECT_FALSE(FileExists(dir_.file("boot.img")));
  uint64_t size = 0;
  // LoadWholeFile alone gives null for the same file, so the refusal comes from the size check and
  // not from the writer.
  EXPECT_EQ(LoadWholeFile(big.c_str(), &size), nullptr);
}

TEST_F(MakeBootImageTest, OutputThatIsNotARegularFileIsRefusedUntouched) {
  std::string messages;
  // /dev/full is a character device; the writer reports it cannot create the output and leaves the
  // device as it was.
  EXPECT_EQ(Make({"-o", "/dev/full", "--kernel", Part("k", 5000), "--ramdisk", "NONE"},
                 &messages),
            kBootImageFailed);
  EXPECT_EQ(messages, "error: could not create '/dev/full'\n");
  struct stat st;
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Runs the writer in a child limited to 4096-byte files: 0 when it failed
// with the expected message, else a code saying what went wrong.
int WriteUnderFileSizeLimit(const std::vector<std::string>& args, const std::string& out) {
  // The child runs the writer so the file-size limit touches only it. The exit codes 10 to 12 say
  // which step went wrong, and 100 means the child did not exit normally.
  const pid_t pid = fork();
  if (pid == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG, whose strerror text is "File
    // too large", instead of killing the child.
    signal(SIGXFSZ, SIG_IGN);
    // The 10000-byte kernel needs 2048 + 10240 bytes, well above the 4096-byte limit, so a write
    // must fail.
    const struct rlimit limit = {4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    std::string messages;
    if (MakeBootImage(args, &messages) != kBootImageFailed) _exit(11);
    if (messages != "error: failed writing '" + out + "': File too large\n") _exit(12);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(MakeBootImageTest, FailedWriteKeepsTheOldOutputAndLeavesNoPartialFile) {
  const std::string out = dir_.file("out/boot.img");
  ASSERT_EQ(mkdir(dir_.file("out").c_str(), 0755), 0);
  const std::vector<std::string> args = {kProgram, "-o", out, "--kernel", Part("k", 10000),
                                         "--ramdisk", "NONE"};
  EXPECT_EQ(WriteUnderFileSizeLimit(args, out), 0);
  // The failed write leaves no temporary or partial file in the folder.
  EXPECT_EQ(testsupport::ListFolder(dir_.file("out")), std::vector<std::string>{});

  WriteFile(out, "old");
  EXPECT_EQ(WriteUnderFileSizeLimit(args, out), 0);
  // The earlier file keeps its content, and it is the only entry left.
  EXPECT_EQ(ReadFile(out), "old");
  EXPECT_EQ(testsupport::ListFolder(dir_.file("out")), std::vector<std::string>{"boot.img"});
}

// Whatever sits at the output's name is replaced by the image: an old file
// keeps its mode, a link is replaced, never followed.
TEST_F(MakeBootImageTest, WhatSitsAtTheOutputIsReplacedWhole) {
  const std::string k = Part("k", 100);
  ASSERT_EQ(Make({"--kernel", k, "--ramdisk", "NONE", "-o", dir_.file("lone.img")}), kBootImageOk);
  // The image first written to a fresh name is the reference bytes for every placement the helper
  // tries.
  EXPECT_EQ(testsupport::CheckOutputPlacements(
                [&](const std::string& out) {
                  return Make({"--kernel", k, "--ramdisk", "NONE", "-o", out}) == kBootImageOk;
                },
                ReadFile(dir_.file("lone.img"))),
            "");
}

TEST_F(MakeBootImageTest, ArgvFormMatchesTheStringForm) {
  const std::string k = Part("k", 3000), r = Part("r", 50, 2);
  const std::string a = dir_.file("a.img"), b = dir_.file("b.img");
  std::vector<std::string> args = {kProgram, "--kernel", k, "--ramdisk", r, "-o", a};
  std::vector<char*> argv;
  // std::string::data() gives a mutable char*, which the char** form needs.
  for (auto& s : args) argv.push_back(s.data());
  ASSERT_EQ(MakeBootImage(static_cast<int>(argv.size()), argv.data()), kBootImageOk);
  ASSERT_EQ(Make({"--kernel", k, "--ramdisk", r, "-o", b}), kBootImageOk);
  // Both entry points must produce identical files from the same options.
  EXPECT_EQ(ReadFile(a), ReadFile(b));
}

TEST_F(MakeBootImageTest, SameBytesAsThePlatformBuilder) {
  const std::string mkbootimg = "/usr/bin/mkbootimg";
  // The comparison needs the platform builder, so the test is skipped where it is absent.
  if (!FileExists(mkbootimg)) GTEST_SKIP() << "mkbootimg is not installed";
  const std::string k = Part("k", 5000), r = Part("r", 3000, 2), s = Part("s", 100, 3);
  // Both take the same options. Every part is present: for an absent part the
  // platform builder stores the load address 0, this writer base + offset.
  const std::vector<std::vector<std::string>> cases = {
      {"--kernel", k, "--base", "0x0", "--kernel_offset", "0x1080000", "--ramdisk", r, "--second",
       s},
      {"--kernel", k, "--ramdisk", r, "--second", s, "--pagesize", "4096", "--board", "board",
       "--cmdline", "console=ttyS0 root=/dev/ram0", "--base", "0x80000000", "--ramdisk_offset",
       "0x2000000", "--second_offset", "0x100000", "--tags_offset", "0x200"},
  };
  int index = 0;
  for (const auto& options : cases) {
    SCOPED_TRACE(index);
    const std::string ours = dir_.file("ours" + std::to_string(index) + ".img");
    const std::string theirs = dir_.file("theirs" + std::to_string(index++) + ".img");
    std::vector<std::string> args = options;
    // Both builders get the same options with only the output name differing.
    args.insert(args.end(), {"-o", ours});
    ASSERT_EQ(Make(args), kBootImageOk);
    std::vector<std::string> argv = {mkbootimg};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-o", theirs});
    RunResult run = RunProgram(argv);
    ASSERT_EQ(run.status, 0) << run.output;
    // The whole files are compared byte for byte.
    EXPECT_TRUE(ReadFile(ours) == ReadFile(theirs));
  }
}

}  // namespace
