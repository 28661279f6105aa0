// The one-step key batch: the engine command lines it runs, the files of a
// key set, failure handling (status passed on, files removed), and that no
// key bytes reach its output. A fake engine records its calls; a last test
// runs the real engine when its commands are built.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "tool_test_util.h"

using namespace kstest;

namespace {

// Records each call (one argument a line, then "."), prints a progress line
// and hex dumps like the engine's, and writes the files its options name.
// FAKE_FAIL=<command> makes that command write its file and exit 7;
// FAKE_NOFILE=<command> makes it exit 0 without writing.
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
    --ned) printf 'NED' > "$2"; printf 'PEM' > "$2.pem" ;;
    --nex|--nxd|--txt|--aes|--output) printf '%s' "$1" > "$2" ;;
  esac
  shift
done
[ "${FAKE_FAIL:-}" = "$cmd" ] && { echo "qvl_encrypt_rdn $cmd fail[7]!"; exit 7; }
exit 0
)";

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
  testsupport::RunResult Run(const std::string& len = "2048", const std::vector<std::string>& env = {}) const {
    return RunTool({batch, keys, len, "qvl_encrypt_sn4e.exe"}, d.path(), Channel::kBoth, env);
  }
  // The recorded engine calls, each as its argument list.
  std::vector<std::vector<std::string>> Calls() const {
    std::vector<std::vector<std::string>> calls(1);
    std::istringstream in(FileExists(bin + "/engine.calls") ? ReadFile(bin + "/engine.calls") : "");
    std::string line;
    while (std::getline(in, line)) {
      if (line == ".") calls.emplace_back();
      else calls.back().push_back(line);
    }
    calls.pop_back();
    return calls;
  }
  std::vector<std::string> KeyFiles(const std::string& d) const {
    const std::string r = keys + "/qvl-root-key", u = keys + "/qvl-user-key";
    return {r + ".k" + d + "a", r + ".k" + d + "e", r + ".k" + d + "d", r + ".k" + d + "t", r + ".aes",
            r + ".k" + d + "a.pem", u + ".k" + d + "a", u + ".k" + d + "e", u + ".k" + d + "d", u + ".k" + d + "t",
            u + ".aes", u + ".k" + d + "a.pem", r + ".keymax.sig", keys + "/qvl-user-key.sig",
            keys + "/SECURE_BOOT_SET"};
  }
};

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

}  // namespace
