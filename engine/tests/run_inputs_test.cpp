// What a command accepts as an input, and what a run leaves when it is ended
// from outside. Only regular files are read: a FIFO or a device named as
// any input is refused at once, naming it, and nothing is written. A run
// ended by SIGTERM, SIGINT or SIGHUP takes its temporaries and its scratch
// folder with it; a file-size limit is an ordinary failed write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "file_io.h"
#include "run_fixture.h"

using namespace enginetest;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

class RunInputs : public RunFixture {
 protected:
  RunInputs() { EXPECT_EQ(mkfifo(file("fifo").c_str(), 0600), 0); }
};

}  // namespace

// A FIFO without a writer would block the run for good and /dev/zero never
// ends: each is refused, the message names it, and no file appears.
TEST_F(RunInputs, OnlyRegularFilesAreRead) {
  const std::string pkg = pkg_.path, out = file("out");
  struct Case {
    Args args;  // "@" stands for the special file
  };
  const std::vector<Case> cases = {
      {{"--bootsig", "--input", "@", "--qvluserkey", pkg, "--output", out}},
      {{"--bootsig", "--input", file("u.img"), "--qvluserkey", "@", "--output", out}},
      {{"--bootmk3", "--bl2", "@", "--output", out}},
      {{"--bootmk3", "--bl2", file("bl2.pkg"), "--bl33", "@", "--output", out}},
      {{"--mksd", "--input", "@", "--output", out}},
      {{"--bin2hex", "--input", "@", "--output", out}},
      {{"--sha", "@"}},
      {{"--rsacheck", "--pemkey", "@"}},
      {{"--rsacheck", "--rsakey", "@"}},
      {{"--bl2sig", "--input", "@", "--qvluserkey", pkg, "--output", out}},
      {{"--bl3sig", "--input", "@", "--qvluserkey", pkg, "--type", "bl31", "--output", out}},
      {{"--bl2enc", "--input", "@", "--aeskey", pkg_.aes, "--output", out}},
      {{"--bl3enc", "--input", "@", "--aeskey", pkg_.aes, "--output", out}},
      {{"--imgsig", "--input", "@", "--qvluserkey", pkg, "--output", out}},
      {{"--binsig", "--input", file("bl2.raw"), "--qvluserkey", "@", "--output", out}},
      {{"--keysig", "--rkey1", "@", "--ukey1", user_.ned, "--skey", root_.ned, "--output", out}},
      {{"--keybnd", "--ukey", user_.ned, "--rootkeymax", "@", "--output", out}},
      {{"--efsgen", "--qvluserkey", "@", "--output", out}},
      {{"--efsproc", "--input", "@", "--output", out}},
      {{"--upgsig", "--input", "@", "--qvluserkey", pkg}},
  };
  for (const std::string& special : {file("fifo"), std::string("/dev/zero")}) {
    for (const Case& c : cases) {
      Args args = c.args;
      for (std::string& a : args)
        if (a == "@") a = special;
      std::string shown;
      for (const std::string& a : args) shown += a + " ";
      SCOPED_TRACE(shown);
      const auto before = ListDir(dir_.path());
      auto r = Engine(args);
      EXPECT_NE(r.status, 0) << r.output;
      EXPECT_NE(r.output.find(special), std::string::npos) << r.output;
      EXPECT_EQ(ListDir(dir_.path()), before);
    }
  }
}

// A fixed-size input (a key package, an AES key) is read no further than
// its size and one byte: a long file is known to be wrong from that much.
TEST_F(RunInputs, AFixedSizeInputIsReadToItsSizeAndOneByte) {
  WriteFile(file("long"), std::string(1 << 20, 'k'));
  std::vector<unsigned char> data;
  ASSERT_TRUE(qvl::read_whole_file(file("long"), &data, 6976));
  EXPECT_EQ(data.size(), 6977u);
  ASSERT_TRUE(qvl::read_whole_file(pkg_.path, &data, 6976));
  EXPECT_EQ(data.size(), 6976u);
  ASSERT_TRUE(qvl::read_whole_file(file("long"), &data));
  EXPECT_EQ(data.size(), 1u << 20);
}

namespace {

// Waits (inotify) until a name containing `part` is made in `dir`.
bool WaitForName(int fd, const std::string& part) {
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->len > 0 && std::strstr(e->name, part.c_str())) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
}

}  // namespace

// bootsig ended while its scratch folder beside the input exists: the
// folder and any temporary go, an earlier output keeps its bytes, and the
// run ends by that signal.
TEST_F(RunInputs, ASignalEndsTheRunWithoutLeavingItsFiles) {
  ASSERT_EQ(Engine({"--bootsig", "--input", file("u.img"), "--qvluserkey", pkg_.path, "--output", file("s.img")})
                .status,
            0);
  const auto before = ListDir(dir_.path());
  const std::string image = ReadFile(file("s.img"));
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    const int fd = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(inotify_add_watch(fd, dir_.path().c_str(), IN_CREATE), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execl(ENGINE_BIN, ENGINE_BIN, "--bootsig", "--input", file("u.img").c_str(), "--qvluserkey",
            pkg_.path.c_str(), "--output", file("s.img").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_TRUE(WaitForName(fd, ".bootsig."));
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(fd);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(ListDir(dir_.path()), before);
    EXPECT_EQ(ReadFile(file("s.img")), image);
  }
}

// Past a file-size limit (ulimit -f) the engine's write fails as any failed
// write does: a non-zero exit of its own, no temporary, the old output kept.
TEST_F(RunInputs, AFileSizeLimitIsAFailedWrite) {
  WriteFile(file("big"), RandomBytes(200000, 8));
  WriteFile(file("sd"), "old");
  const auto before = ListDir(dir_.path());
  auto r = testsupport::RunProgram({"/bin/bash", "-c", "ulimit -f 64 && exec \"$0\" \"$@\"", ENGINE_BIN, "--mksd",
                                    "--input", file("big"), "--output", file("sd")});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, 128 + SIGXFSZ) << r.output;
  EXPECT_NE(r.output.find("File too large"), std::string::npos) << r.output;
  EXPECT_EQ(ListDir(dir_.path()), before);
  EXPECT_EQ(ReadFile(file("sd")), "old");
}
