// The output helper on its own: what sits at the target's name before, what
// is there after a commit or a failure, and the group commit that replaces
// several files together.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// A secret replaces a wider file and stays owner-only; a public output keeps
// the bits of the file it replaces, never widened.
// A run that holds the lock of a folder while it reads and rewrites its
// files still commits there: the group rename does not wait for a lock its
// own process holds. Another process waits until the lock is given up.
TEST(OutputFile, AFolderLockOfThisProcessDoesNotBlockItsCommit) {
  TempDir d;
  const std::string target = d.file("system.img");
  WriteFile(target, "old");
  {
    ksout::FolderLock lock(target);
    ksout::FolderLock again(d.file("other"));  // the same folder, held twice
    ksout::OutputFile out;
    ASSERT_TRUE(out.Open(target));
    ASSERT_TRUE(out.Write("new", 3));
    ASSERT_TRUE(out.Commit()) << out.ErrorText();
  }
  EXPECT_EQ(ReadFile(target), "new");
  // Given up: a commit after the locks went still works.
  ksout::OutputFile out;
  ASSERT_TRUE(out.Open(target));
  ASSERT_TRUE(out.Write("newer", 5));
  ASSERT_TRUE(out.Commit()) << out.ErrorText();
  EXPECT_EQ(ReadFile(target), "newer");
}

TEST(OutputFile, SecretOutputsStayOwnerOnly) {
  TempDir d;
  const std::pair<ksout::OutputFile::Access, mode_t> cases[] = {{ksout::OutputFile::Access::kSecret, 0600},
                                                               {ksout::OutputFile::Access::kPublic, 0604}};
  for (const auto& [access, mode] : cases) {
    WriteFile(d.file("key"), "old");
    chmod(d.file("key").c_str(), 0604);
    ksout::OutputFile out;
    ASSERT_TRUE(out.Open(d.file("key"), access) && out.Write("new", 3) && out.Commit());
    EXPECT_EQ(ModeOf(d.file("key")) & 0777, mode);
    unlink(d.file("key").c_str());
    ksout::OutputFile fresh;
    ASSERT_TRUE(fresh.Open(d.file("key"), access) && fresh.Write("new", 3) && fresh.Commit());
    if (access == ksout::OutputFile::Access::kSecret) {
      EXPECT_EQ(ModeOf(d.file("key")) & 0777, 0600u);
    }
  }
}

// The helper program in a child with its standard output on a pipe, an
// optional file-size limit, and its folder as the working folder.
struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child Start(const std::vector<std::string>& args, rlim_t fsize_limit = RLIM_INFINITY) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  Child c;
  c.pid = fork();
  if (c.pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    if (fsize_limit != RLIM_INFINITY) {
      rlimit lim{fsize_limit, fsize_limit};
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    std::vector<char*> argv;
    std::vector<std::string> copy(args);
    copy.insert(copy.begin(), OUTPUT_FILE_TEST_HELPER);
    for (std::string& a : copy) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  c.out = fds[0];
  return c;
}

// Everything the child wrote until it closed its output.
std::string ReadUntil(int fd, const std::string& line) {
  std::string got;
  char buf[256];
  while (got.find(line) == std::string::npos) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

int Wait(const Child& c) {
  int status = 0;
  EXPECT_EQ(waitpid(c.pid, &status, 0), c.pid);
  close(c.out);
  return status;
}

// A run ended by a signal takes its temporary and its scratch folder with
// it and still ends by that signal; the old file at the target stays.
TEST(OutputFile, ASignalRemovesTheRunsTemporariesAndScratch) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir d;
    WriteFile(d.file("out.img"), "old");
    const Child c = Start({"hold", d.file("out.img"), d.file("in.img")});
    ASSERT_NE(ReadUntil(c.out, "ready\n").find("ready"), std::string::npos);
    ASSERT_EQ(ListFolder(d.path()).size(), 3u);  // the target, its temporary, the scratch folder
    kill(c.pid, sig);
    const int status = Wait(c);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(ListFolder(d.path()), std::vector<std::string>{"out.img"});
    EXPECT_EQ(ReadFile(d.file("out.img")), "old");
  }
}

// Past a file-size limit the write fails like any other, with no signal
// ending the run before it removed its temporary.
TEST(OutputFile, AFileSizeLimitIsAnOrdinaryFailedWrite) {
  TempDir d;
  WriteFile(d.file("out.img"), "old");
  const Child c = Start({"write", d.file("out.img"), "1000000"}, 65536);
  const std::string said = ReadUntil(c.out, "\n");
  const int status = Wait(c);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(said, "cannot write " + d.file("out.img") + ": File too large\n");
  EXPECT_EQ(ListFolder(d.path()), std::vector<std::string>{"out.img"});
  EXPECT_EQ(ReadFile(d.file("out.img")), "old");
}

// Runs that commit groups into the same folder at once leave the group of
// one run: every file of it says the same.
TEST(OutputFile, GroupsCommittedAtOnceStayWhole) {
  TempDir d;
  const std::vector<std::string> names = {"k.ned", "k.nex", "k.nxd", "k.txt", "k.aes", "k.pem"};
  for (int round = 0; round < 5; ++round) {
    std::vector<std::vector<std::string>> runs;
    for (int i = 0; i < 16; ++i) {
      std::vector<std::string> args = {OUTPUT_FILE_TEST_HELPER, "group", "run " + std::to_string(i)};
      for (const std::string& n : names) args.push_back(d.file(n));
      runs.push_back(args);
    }
    for (const testsupport::RunResult& r : testsupport::RunProgramsAtOnce(runs)) EXPECT_EQ(r.status, 0) << r.output;
    const std::string first = ReadFile(d.file(names[0]));
    for (const std::string& n : names) EXPECT_EQ(ReadFile(d.file(n)), first) << "round " << round << " " << n;
    EXPECT_EQ(ListFolder(d.path()).size(), names.size());
  }
}

}  // namespace
