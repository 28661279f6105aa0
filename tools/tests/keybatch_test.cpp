// The one-step key batch: the engine command lines it runs, the files of a
// key set, failure handling (status passed on, files removed), and that no
// key bytes reach its output. A fake engine records its calls; a last test
// runs the real engine when its commands are built.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tool_test_util.h"

using namespace kstest;

namespace {

// Records each call (one argument a line, then "."), prints a progress line
// and hex dumps like the engine's, and writes the files its options name,
// each holding its option and FAKE_ID. FAKE_FAIL=<command> makes that
// command write its file and exit 7; FAKE_NOFILE=<command> makes it exit 0
// without writing; FAKE_HANG=<command> makes it write its process id into
// the FIFO named by FAKE_FIFO and then wait until it is killed.
const char kFakeEngine[] = R"(#!/bin/sh
log=$(dirname "$0")/engine.calls
for a do printf '%s\n' "$a"; done >> "$log"
echo . >> "$log"
cmd=${1#--}
echo "qvl log : fake $cmd"
echo "DE AD BE EF 00 11 22 33 44 55 66 77 88 99 AA BB"
echo "key 0123456789abcdef0123456789abcdef0123456789abcdef"
[ "${FAKE_NOFILE:-}" = "$cmd" ] && exit 0
while [ $# -gt 1 ]; do
  case $1 in
    --ned) printf 'NED %s' "${FAKE_ID:-}" > "$2"; printf 'PEM %s' "${FAKE_ID:-}" > "$2.pem" ;;
    --nex|--nxd|--txt|--aes|--output) printf '%s %s' "$1" "${FAKE_ID:-}" > "$2" ;;
  esac
  shift
done
[ "${FAKE_FAIL:-}" = "$cmd" ] && { echo "qvl_encrypt_rdn $cmd fail[7]!"; exit 7; }
if [ "${FAKE_HANG:-}" = "$cmd" ]; then
  echo $$ > "$FAKE_FIFO"
  exec sleep 600
fi
exit 0
)";

constexpr char kStagePrefix[] = "/.qvl-keyset.";

struct FakeBin {
  TempDir d;
  std::string bin = d.file("bin");
  std::string keys = d.file("key/20261216093000 with blank");
  std::string batch = bin + "/QVL_RDN_GEN_SECURE_KEY.bat";

  FakeBin() {
    testsupport::RunProgram({"/bin/mkdir", "-p", bin, keys});
    for (const char* f : {"QVL_RDN_GEN_SECURE_KEY.bat", "ks_tool_log.sh"})
      testsupport::RunProgram({"/bin/cp", "-p", Bin(f), bin});
    WriteFile(bin + "/qvl_encrypt_sn4e.exe", kFakeEngine);
    chmod((bin + "/qvl_encrypt_sn4e.exe").c_str(), 0755);
  }
  std::vector<std::string> Argv(const std::string& len = "2048", const std::string& folder = "") const {
    return {batch, folder.empty() ? keys : folder, len, "qvl_encrypt_sn4e.exe"};
  }
  testsupport::RunResult Run(const std::string& len = "2048", const std::vector<std::string>& env = {},
                             const std::string& folder = "") const {
    return RunTool(Argv(len, folder), d.path(), Channel::kBoth, env);
  }
  // The recorded engine calls, each as its argument list, with the run's
  // private folder inside the key folder written as the key folder.
  std::vector<std::vector<std::string>> Calls() const {
    std::vector<std::vector<std::string>> calls(1);
    std::istringstream in(FileExists(bin + "/engine.calls") ? ReadFile(bin + "/engine.calls") : "");
    std::string line;
    const std::string stage = keys + kStagePrefix;
    while (std::getline(in, line)) {
      if (line.compare(0, stage.size(), stage) == 0) line = keys + line.substr(line.find('/', stage.size()));
      if (line == ".") calls.emplace_back();
      else calls.back().push_back(line);
    }
    calls.pop_back();
    return calls;
  }
  static std::vector<std::string> KeyNames(const std::string& d) {
    const std::string r = "qvl-root-key", u = "qvl-user-key";
    return {r + ".k" + d + "a", r + ".k" + d + "e", r + ".k" + d + "d", r + ".k" + d + "t", r + ".aes",
            r + ".k" + d + "a.pem", u + ".k" + d + "a", u + ".k" + d + "e", u + ".k" + d + "d", u + ".k" + d + "t",
            u + ".aes", u + ".k" + d + "a.pem", r + ".keymax.sig", "qvl-user-key.sig", "SECURE_BOOT_SET"};
  }
  std::vector<std::string> KeyFiles(const std::string& d) const {
    std::vector<std::string> files;
    for (const std::string& name : KeyNames(d)) files.push_back(keys + "/" + name);
    return files;
  }
};

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(KeyBatch, RunsTheEngineStepsAndMakesTheWholeKeySet) {
  for (const std::string len : {"1024", "2048"}) {
    SCOPED_TRACE(len);
    FakeBin f;
    auto r = f.Run(len);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string d = len == "1024" ? "1" : "2";
    const std::string root = f.keys + "/qvl-root-key", user = f.keys + "/qvl-user-key";
    const std::vector<std::vector<std::string>> want = {
        {"--rsagen", "--keylen", len, "--exp", "0x10001", "--ned", root + ".k" + d + "a", "--nex",
         root + ".k" + d + "e", "--nxd", root + ".k" + d + "d", "--txt", root + ".k" + d + "t", "--aes",
         root + ".aes"},
        {"--rsagen", "--keylen", len, "--exp", "0x10001", "--ned", user + ".k" + d + "a", "--nex",
         user + ".k" + d + "e", "--nxd", user + ".k" + d + "d", "--txt", user + ".k" + d + "t", "--aes",
         user + ".aes"},
        {"--keysig", "--rkey1", root + ".k" + d + "e", "--ukey1", user + ".k" + d + "e", "--skey",
         root + ".k" + d + "a", "--output", root + ".keymax.sig"},
        {"--keybnd", "--ukey", user + ".k" + d + "a", "--rootkeymax", root + ".keymax.sig", "--aeskey",
         user + ".aes", "--output", f.keys + "/qvl-user-key.sig"},
        {"--efsgen", "--qvluserkey", f.keys + "/qvl-user-key.sig", "--output", f.keys + "/SECURE_BOOT_SET"},
    };
    EXPECT_EQ(f.Calls(), want);
    EXPECT_EQ(testsupport::ListFolder(f.keys), Sorted(FakeBin::KeyNames(d))) << "nothing but the set is left";
    for (const std::string& file : f.KeyFiles(d)) {
      struct stat st;
      ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
      EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
    EXPECT_NE(r.output.find("qvl log : fake efsgen"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("DE AD BE EF"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("0123456789abcdef0123456789abcdef"), std::string::npos) << r.output;
  }
}

TEST(KeyBatch, AFailingStepStopsTheRunAndRemovesItsFiles) {
  struct Case {
    const char* env;
    int status;
    size_t calls;
  };
  const Case cases[] = {{"FAKE_FAIL=rsagen", 7, 1}, {"FAKE_FAIL=keybnd", 7, 4}, {"FAKE_FAIL=efsgen", 7, 5},
                        {"FAKE_NOFILE=keysig", 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    FakeBin f;
    auto r = f.Run("2048", {c.env});
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_EQ(f.Calls().size(), c.calls);
    for (const std::string& file : f.KeyFiles("2")) EXPECT_FALSE(FileExists(file)) << file;
    EXPECT_TRUE(FileExists(f.keys)) << "the key folder stays";
    EXPECT_TRUE(testsupport::ListFolder(f.keys).empty()) << "the run's private folder is gone";
  }
}

// What a folder holds: each name with its content.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const std::string& name : testsupport::ListFolder(folder)) files[name] = ReadFile(folder + "/" + name);
  return files;
}

// A failing run into a folder that holds a complete set, or into a folder
// whose name reads as a pattern matching the one with the set, leaves that
// set as it was and adds nothing.
TEST(KeyBatch, AFailingRunLeavesTheSetThatWasThereAsItWas) {
  struct Case {
    const char* set_folder;
    const char* failing_folder;
    const char* env;
  };
  const Case cases[] = {{"keys", "keys", "FAKE_FAIL=efsgen"},
                        {"keys", "keys", "FAKE_FAIL=rsagen"},
                        {"keys", "keys", "FAKE_NOFILE=keybnd"},
                        {"kd1", "kd[12]", "FAKE_FAIL=keysig"},
                        {"kd1", "kd*", "FAKE_FAIL=efsgen"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.failing_folder) + " " + c.env);
    FakeBin f;
    const std::string set_folder = f.d.file(c.set_folder), failing = f.d.file(c.failing_folder);
    testsupport::RunProgram({"/bin/mkdir", "-p", set_folder, failing});
    ASSERT_EQ(f.Run("2048", {"FAKE_ID=first"}, set_folder).status, 0);
    const auto first = Contents(set_folder);
    ASSERT_EQ(first.size(), FakeBin::KeyNames("2").size());
    auto r = f.Run("2048", {c.env, "FAKE_ID=second"}, failing);
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_EQ(Contents(set_folder), first);
    if (failing != set_folder) {
      EXPECT_TRUE(testsupport::ListFolder(failing).empty());
    }
  }
}

// Runs into one folder at once, some failing: every run that should succeed
// does, and the folder ends with one whole set, all made by one of them.
TEST(KeyBatch, RunsAtOnceIntoOneFolderLeaveOneWholeSetOfOneRun) {
  FakeBin f;
  std::vector<std::vector<std::string>> argvs;
  for (int i = 0; i < 16; ++i) {
    std::vector<std::string> argv = {"/usr/bin/env", "FAKE_ID=run" + std::to_string(i)};
    if (i % 4 == 3) argv.push_back("FAKE_FAIL=efsgen");
    for (const std::string& a : f.Argv()) argv.push_back(a);
    argvs.push_back(argv);
  }
  const auto results = testsupport::RunProgramsAtOnce(argvs, f.d.path());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(results[i].status, i % 4 == 3 ? 7 : 0) << i << results[i].output;
  const auto files = Contents(f.keys);
  ASSERT_EQ(testsupport::ListFolder(f.keys), Sorted(FakeBin::KeyNames("2")));
  const std::string& any = files.begin()->second;
  const std::string id = any.substr(any.rfind(' ') + 1);
  EXPECT_NE(std::stoi(id.substr(3)) % 4, 3) << "the set of a failed run";
  for (const auto& file : files) EXPECT_EQ(file.second.substr(file.second.rfind(' ') + 1), id) << file.first;
}

// A signal during an engine step stops that step at once (the engine is
// killed, not waited for), removes the run's private folder and exits with
// 128 + the signal number.
TEST(KeyBatch, ASignalStopsTheEngineStepAndRemovesTheRunsFiles) {
  const std::pair<int, const char*> cases[] = {{SIGHUP, "rsagen"}, {SIGINT, "keysig"}, {SIGTERM, "efsgen"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    FakeBin f;
    const std::string fifo = f.d.file("engine.fifo");
    std::vector<std::string> argv = {"/usr/bin/env", "FAKE_FIFO=" + fifo, std::string("FAKE_HANG=") + c.second};
    for (const std::string& a : f.Argv()) argv.push_back(a);
    const SignalledRun r = RunAndSignalWhenReady(argv, fifo, c.first, f.d.path());
    EXPECT_EQ(r.status, 128 + c.first) << r.output;
    EXPECT_NE(r.output.find("stopped by signal"), std::string::npos) << r.output;
    ASSERT_FALSE(r.ready.empty()) << r.output;
    const pid_t engine = std::stoi(r.ready);
    const bool engine_gone = kill(engine, 0) != 0 && errno == ESRCH;
    EXPECT_TRUE(engine_gone) << "the engine step still runs";
    if (!engine_gone) kill(engine, SIGKILL);
    EXPECT_TRUE(testsupport::ListFolder(f.keys).empty());
  }
}

TEST(KeyBatch, RefusesBadArgumentsBeforeRunningTheEngine) {
  FakeBin f;
  EXPECT_EQ(f.Run("3072").status, 1);
  EXPECT_EQ(RunTool({f.batch, f.keys, "2048"}).status, 1);
  EXPECT_EQ(RunTool({f.batch, f.keys, "2048", "../bin/qvl_encrypt_sn4e.exe"}).status, 1);
  EXPECT_EQ(RunTool({f.batch, f.keys, "2048", "qvl_encrypt_hz7.exe"}).status, 2);
  EXPECT_EQ(RunTool({f.batch, f.d.file("no-folder"), "2048", "qvl_encrypt_sn4e.exe"}).status, 2);
  EXPECT_TRUE(f.Calls().empty());
}

TEST(KeyBatch, MakesARealKeySetWithTheEngine) {
  TempDir d;
  auto r = RunTool({Bin("QVL_RDN_GEN_SECURE_KEY.bat"), d.path(), "1024", "qvl_encrypt_sn4e.exe"});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::pair<const char*, size_t> sizes[] = {{"qvl-user-key.k1a", 4680}, {"qvl-root-key.keymax.sig", 2264},
                                                  {"qvl-user-key.sig", 6976}, {"SECURE_BOOT_SET", 1024},
                                                  {"qvl-user-key.aes", 32}};
  for (const auto& s : sizes) EXPECT_EQ(ReadFile(d.file(s.first)).size(), s.second) << s.first;
  // Neither the AES key nor the start of the private key file is printed.
  std::string aes;
  char hex[3];
  for (unsigned char c : ReadFile(d.file("qvl-user-key.aes"))) {
    std::snprintf(hex, sizeof hex, "%02X", c);
    aes += hex;
  }
  EXPECT_EQ(r.output.find(aes.substr(0, 16)), std::string::npos) << r.output;
}

// With a file-size limit below a key file's size the engine's write fails
// as an ordinary error: the run fails with the engine's status (not killed
// by SIGXFSZ) and leaves no file, not even the engine's temporaries.
TEST(KeyBatch, AWriteBeyondTheFileSizeLimitFailsAndLeavesNothing) {
  TempDir d;
  // sh counts the limit in 512-byte blocks: 2 KiB, below the 4680-byte key file.
  auto r = RunTool({"/bin/sh", "-c", "ulimit -f 4\nexec \"$@\"", "sh", Bin("QVL_RDN_GEN_SECURE_KEY.bat"), d.path(),
                    "1024", "qvl_encrypt_sn4e.exe"});
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_NE(r.status, 128 + SIGXFSZ) << r.output;
  EXPECT_NE(r.output.find("engine exit status"), std::string::npos) << r.output;
  EXPECT_TRUE(testsupport::ListFolder(d.path()).empty());
}

}  // namespace
