// The input side shared by the programs: only regular files are read, a
// fixed-size input no further than its size and one byte, and an output is
// refused when it is the same file as an input under any name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "input_file.h"
#include "run_program.h"
#include "same_file.h"

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

TEST(InputFile, OnlyRegularFilesAreRead) {
  TempDir d;
  WriteFile(d.file("key"), "0123456789");
  ASSERT_EQ(mkfifo(d.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(d.file("folder").c_str(), 0700), 0);
  ASSERT_EQ(symlink(d.file("key").c_str(), d.file("link").c_str()), 0);
  struct Case {
    std::string path, error;
  };
  // The FIFO has no writer: an open that waited for one would hang here.
  const Case cases[] = {
      {d.file("key"), ""},
      {d.file("link"), ""},
      {d.file("fifo"), d.file("fifo") + " is not a regular file"},
      {"/dev/zero", "/dev/zero is not a regular file"},
      {d.file("folder"), d.file("folder") + " is a folder, not a regular file"},
      {d.file("missing"), "cannot open " + d.file("missing") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<unsigned char> data;
    std::string error;
    EXPECT_EQ(ksio::ReadInput(c.path, &data, 0, &error), c.error.empty());
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(data.size(), c.error.empty() ? 10u : 0u);
    EXPECT_EQ(ksio::IsRegularFile(c.path), c.error.empty());
  }
}

TEST(InputFile, AFixedSizeInputIsReadToItsSizeAndOneByte) {
  TempDir d;
  WriteFile(d.file("long"), std::string(100000, 'k'));
  WriteFile(d.file("exact"), std::string(32, 'k'));
  const std::pair<std::string, size_t> cases[] = {{d.file("long"), 33}, {d.file("exact"), 32}};
  for (const auto& [path, size] : cases) {
    std::vector<unsigned char> data;
    std::string error;
    ASSERT_TRUE(ksio::ReadInput(path, &data, 33, &error)) << error;
    EXPECT_EQ(data.size(), size) << path;
  }
}

TEST(SameFile, AnOutputIsTheInputUnderEveryName) {
  TempDir d;
  const std::string in = d.file("p.pkg");
  WriteFile(in, "package");
  WriteFile(d.file("other"), "package");
  ASSERT_EQ(symlink(in.c_str(), d.file("soft").c_str()), 0);
  ASSERT_EQ(link(in.c_str(), d.file("hard").c_str()), 0);
  ASSERT_EQ(mkdir(d.file("sub").c_str(), 0700), 0);
  const std::pair<std::string, bool> cases[] = {
      {in, true},
      {d.file("soft"), true},
      {d.file("hard"), true},
      {d.file("sub/../p.pkg"), true},
      {d.path() + "/./p.pkg", true},
      {d.file("other"), false},
      {d.file("new"), false},
      {"", false},
  };
  for (const auto& [out, same] : cases) {
    SCOPED_TRACE(out);
    EXPECT_EQ(ksio::SameFile(out, in), same);
    ksio::NameClash clash;
    EXPECT_EQ(ksio::FindNameClash({d.file("unrelated"), out}, {d.file("none"), in}, &clash), same);
    if (same) {
      EXPECT_EQ(ksio::NameClashText(clash), "the output [" + out + "] is the input [" + in + "]");
    }
  }
  // Two spellings of one output that does not exist yet are one output.
  ksio::NameClash clash;
  ASSERT_TRUE(ksio::FindNameClash({d.file("k.aes"), d.file("sub/../k.aes")}, {}, &clash));
  EXPECT_EQ(ksio::NameClashText(clash),
            "the output [" + d.file("sub/../k.aes") + "] is also the output [" + d.file("k.aes") + "]");
  EXPECT_FALSE(ksio::FindNameClash({d.file("k.aes"), d.file("k.pem")}, {in}, &clash));
}

}  // namespace
