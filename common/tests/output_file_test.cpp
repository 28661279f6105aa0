// The output helper on its own: what sits at the target's name before, what
// is there after a commit or a failure, and the group commit that replaces
// several files together.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "output_file.h"
#include "output_placements.h"
#include "run_program.h"

using testsupport::FileExists;
using testsupport::ListFolder;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

bool WriteThrough(const std::string& target, const std::string& data) {
  ksout::OutputFile out;
  return out.Open(target) && out.Write(data.data(), data.size()) && out.Commit();
}

TEST(OutputFile, WhatSitsAtTheTargetIsReplacedWhole) {
  EXPECT_EQ(testsupport::CheckOutputPlacements(
                [](const std::string& out) { return WriteThrough(out, "new content"); }, "new content"),
            "");
  // A read-only file is replaced all the same, and stays read-only.
  TempDir d;
  WriteFile(d.file("out"), "old");
  chmod(d.file("out").c_str(), 0444);
  ASSERT_TRUE(WriteThrough(d.file("out"), "new"));
  EXPECT_EQ(ReadFile(d.file("out")), "new");
  EXPECT_EQ(ModeOf(d.file("out")), S_IFREG | 0444);
}

TEST(OutputFile, SpecialFilesAtTheTargetAreRefusedUntouched) {
  TempDir d;
  ASSERT_EQ(mkdir(d.file("folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(d.file("fifo").c_str(), 0644), 0);
  const std::pair<std::string, std::string> cases[] = {
      {d.file("folder"), "cannot replace " + d.file("folder") + ": Is a directory"},
      {d.file("fifo"), "cannot replace " + d.file("fifo") + ": not a regular file"},
      {"/dev/null", "cannot replace /dev/null: not a regular file"},
      {d.file("missing/out"), "cannot create " + d.file("missing/out") + ": No such file or directory"},
  };
  for (const auto& [target, message] : cases) {
    SCOPED_TRACE(target);
    ksout::OutputFile out;
    EXPECT_FALSE(out.Open(target));
    EXPECT_EQ(out.ErrorText(), message);
    EXPECT_EQ(out.file(), nullptr);
  }
  EXPECT_TRUE(S_ISFIFO(ModeOf(d.file("fifo"))));
  EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null")));
  EXPECT_EQ(ListFolder(d.path()), (std::vector<std::string>{"fifo", "folder"}));
}

TEST(OutputFile, DiscardedOrDroppedLeavesTheOldFile) {
  TempDir d;
  const std::string target = d.file("out.bin");
  WriteFile(target, "old");
  {
    ksout::OutputFile dropped;
    ASSERT_TRUE(dropped.Open(target));
    ASSERT_TRUE(dropped.Write("new", 3));
    ksout::OutputFile discarded;
    ASSERT_TRUE(discarded.Open(target));
    EXPECT_NE(discarded.temp_path(), dropped.temp_path());
    discarded.Discard();
  }
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(ListFolder(d.path()), std::vector<std::string>{"out.bin"});
}

// Two outputs of one run; the second rename is made to fail by removing
// its temporary just before the commit.
TEST(OutputFile, GroupCommitReplacesAllOrNone) {
  struct Case {
    const char* what;
    bool first_exists;
    bool fail_second;
  };
  const Case cases[] = {
      {"both replaced", true, false},
      {"both new", false, false},
      {"failing second, first put back", true, true},
      {"failing second, new first removed", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    const std::string a = d.file("system.new.dat"), b = d.file("system.transfer.list");
    if (c.first_exists) {
      WriteFile(a, "old a");
      chmod(a.c_str(), 0600);
    }
    WriteFile(b, "old b");
    const auto before = ListFolder(d.path());
    ksout::OutputFile fa, fb;
    ASSERT_TRUE(fa.Open(a) && fa.Write("new a", 5));
    ASSERT_TRUE(fb.Open(b) && fb.Write("new b", 5));
    if (c.fail_second) {
      ASSERT_EQ(unlink(fb.temp_path().c_str()), 0);
    }
    EXPECT_EQ(ksout::CommitAll({&fa, &fb}), !c.fail_second);
    if (c.fail_second) {
      EXPECT_EQ(fa.error(), 0);
      EXPECT_EQ(fb.ErrorText(), "cannot replace " + b + ": No such file or directory");
      EXPECT_EQ(ListFolder(d.path()), before);
      if (c.first_exists) {
        EXPECT_EQ(ReadFile(a), "old a");
        EXPECT_EQ(ModeOf(a) & 0777, 0600u);
      }
      EXPECT_EQ(ReadFile(b), "old b");
    } else {
      EXPECT_EQ(ReadFile(a), "new a");
      EXPECT_EQ(ReadFile(b), "new b");
      if (c.first_exists) {
        EXPECT_EQ(ModeOf(a) & 0777, 0600u);
      }
      EXPECT_EQ(ListFolder(d.path()), (std::vector<std::string>{"system.new.dat", "system.transfer.list"}));
    }
  }
}

}  // namespace
