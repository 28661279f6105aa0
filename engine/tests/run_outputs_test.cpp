// What a run does to the files at its output names. No command replaces what
// it reads: an output or companion name that is the same file as an input
// (the same text, a symbolic link, a hard link or another spelling of it) is
// refused, and the input keeps every byte. A run that fails late leaves the
// outputs of an earlier run byte for byte, and runs at once into the same
// names leave the whole group of one of them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "run_fixture.h"

using namespace enginetest;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// A boot image with a one-page kernel, as the Android header lays it out.
std::string BootImage() {
  std::string img(4096, '\0');
  img.replace(0, 8, "ANDROID!");
  const auto put32 = [&img](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) img[at + i] = static_cast<char>(v >> (8 * i));
  };
  put32(8, 2048);   // kernel size
  put32(36, 2048);  // page size
  img.replace(2048, 2048, RandomBytes(2048, 3));
  return img;
}

class RunOutputs : public RunFixture {
 protected:
  RunOutputs() {
    WriteFile(file("part.raw"), RandomBytes(4096, 6));
    WriteFile(file("pattern"), RandomBytes(512, 7));
    WriteFile(file("boot.img"), BootImage());
  }
};

// One command line whose output named `out` (its companion "<out><suffix>")
// would be the file `guarded`, which the command reads.
struct NameCase {
  std::string what;
  std::string guarded;
  std::string suffix;  // the clashing name is the output's companion
  std::function<Args(const std::string& out)> args;
};

}  // namespace

TEST_F(RunOutputs, NoCommandReplacesAFileItReads) {
  const std::string pkg = pkg_.path, aes = pkg_.aes, keymax = pkg_.keymax;
  const std::string raw = file("bl2.raw"), part = file("part.raw");
  const auto signer = [&](const char* word, const std::string& in) {
    return [=](const std::string& out) { return Args{word, "--input", in, "--qvluserkey", pkg, "--output", out}; };
  };
  const auto bl3 = [&](const char* word) {
    return [=](const std::string& out) {
      return Args{word, "--input", part, "--qvluserkey", pkg, "--type", "bl31", "--output", out};
    };
  };
  const auto enc = [&](const char* word, const std::string& in) {
    return [=](const std::string& out) { return Args{word, "--input", in, "--aeskey", aes, "--output", out}; };
  };
  const std::vector<NameCase> cases = {
      {"bl2sig over the package", pkg, "", signer("--bl2sig", raw)},
      {"bl2sig3 over the package", pkg, "", signer("--bl2sig3", raw)},
      {"bl30sig over the package", pkg, "", signer("--bl30sig", part)},
      {"bl40sig over the package", pkg, "", signer("--bl40sig", part)},
      {"bl2sig over the keymax", keymax, "",
       [&](const std::string& out) {
         return Args{"--bl2sig", "--input", raw, "--userkey", user_.ned, "--keymax", keymax, "--output", out};
       }},
      {"bl3sig over the package", pkg, "", bl3("--bl3sig")},
      {"bl3sig3 over the package", pkg, "", bl3("--bl3sig3")},
      {"imgsig over the package", pkg, "", signer("--imgsig", file("boot.img"))},
      {"binsig over the package", pkg, "", signer("--binsig", part)},
      {"bootsig over the package", pkg, "", signer("--bootsig", file("u.img"))},
      {"bootsig companion over the package", pkg, ".sd.bin", signer("--bootsig", file("u.img"))},
      {"bootmk3 over the package", pkg, "",
       [&](const std::string& out) { return Args{"--bootmk3", "--bl2", file("bl2.pkg"), "--userkey", pkg, "--output", out}; }},
      {"bootmk3 companion over the BL2", file("bl2.pkg"), ".usb.bl2",
       [&](const std::string& out) { return Args{"--bootmk3", "--bl2", file("bl2.pkg"), "--output", out}; }},
      {"mksd over its input", raw, "", [&](const std::string& out) { return Args{"--mksd", "--input", raw, "--output", out}; }},
      {"bin2hex over its input", raw, "",
       [&](const std::string& out) { return Args{"--bin2hex", "--input", raw, "--output", out}; }},
      {"bl2enc over the AES key", aes, "", enc("--bl2enc", file("u.img"))},
      {"bl30enc over the AES key", aes, "", enc("--bl30enc", part)},
      {"bl3enc over the AES key", aes, "", enc("--bl3enc", part)},
      {"keybnd over the AES key", aes, "",
       [&](const std::string& out) {
         return Args{"--keybnd", "--ukey", user_.ned, "--rootkeymax", keymax, "--aeskey", aes, "--output", out};
       }},
      {"keysig over the root key", root_.ned, "",
       [&](const std::string& out) {
         return Args{"--keysig", "--rkey1", root_.ned, "--ukey1", user_.ned, "--skey", root_.ned, "--output", out};
       }},
      {"efsgen over the package", pkg, "",
       [&](const std::string& out) { return Args{"--efsgen", "--qvluserkey", pkg, "--output", out}; }},
      {"efsgen debug copy over the package", pkg, ".debug",
       [&](const std::string& out) { return Args{"--efsgen", "--qvluserkey", pkg, "--output", out, "--debug", "enable"}; }},
      {"efsproc over its pattern", file("pattern"), "",
       [&](const std::string& out) { return Args{"--efsproc", "--input", file("pattern"), "--output", out}; }},
      {"efsproc round trip over its pattern", file("pattern"), ".dec",
       [&](const std::string& out) {
         return Args{"--efsproc", "--input", file("pattern"), "--output", out, "--option", "debug"};
       }},
  };
  ASSERT_EQ(mkdir(file("sub").c_str(), 0700), 0);
  int alias = 0;
  for (const NameCase& c : cases) {
    const std::string bytes = ReadFile(c.guarded);
    // Every spelling of the clashing name: the file's own name (outputs
    // only), another spelling of it, a symbolic link and a hard link to it.
    std::vector<std::pair<std::string, std::string>> spellings;
    if (c.suffix.empty()) {
      spellings.push_back({"same name", c.guarded});
      spellings.push_back({"other spelling", file("sub/../" + c.guarded.substr(dir_.path().size() + 1))});
    }
    for (const bool soft : {true, false}) {
      const std::string out = file("alias" + std::to_string(alias++));
      const std::string name = out + c.suffix;
      ASSERT_EQ(soft ? symlink(c.guarded.c_str(), name.c_str()) : link(c.guarded.c_str(), name.c_str()), 0) << name;
      spellings.push_back({soft ? "symbolic link" : "hard link", out});
    }
    for (const auto& [how, out] : spellings) {
      SCOPED_TRACE(c.what + " (" + how + ")");
      const auto before = ListDir(dir_.path());
      auto r = Engine(c.args(out));
      EXPECT_NE(r.status, 0) << r.output;
      EXPECT_NE(r.output.find("is the input [" + c.guarded + "]"), std::string::npos) << r.output;
      EXPECT_EQ(ReadFile(c.guarded), bytes);
      EXPECT_EQ(ListDir(dir_.path()), before);
    }
  }
}

// sha's marker "<image>.sha" is its only output.
TEST_F(RunOutputs, ShaKeepsTheImageItsMarkerLinksTo) {
  const std::string img = file("boot.img"), bytes = ReadFile(img);
  for (const bool soft : {true, false}) {
    SCOPED_TRACE(soft ? "symbolic link" : "hard link");
    ASSERT_EQ(soft ? symlink(img.c_str(), (img + ".sha").c_str()) : link(img.c_str(), (img + ".sha").c_str()), 0);
    auto r = Engine({"--sha", img});
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_EQ(ReadFile(img), bytes);
    ASSERT_EQ(unlink((img + ".sha").c_str()), 0);
  }
}

namespace {

// Every regular file of a folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : ListDir(dir)) {
    struct stat st;
    const std::string path = dir + "/" + name;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files[name] = ReadFile(path);
  }
  return files;
}

}  // namespace

// A good run, then something that makes the next run into the same names
// fail only after its checks passed (a package whose root key matrix is
// damaged fails the upgrade trailer; a folder at a companion's name fails
// its rename): the earlier outputs keep every byte and nothing is added.
TEST_F(RunOutputs, ALateFailureKeepsTheEarlierOutputs) {
  std::string bad = ReadFile(pkg_.path);
  bad[4680 + 1848] ^= 0x01;  // the "@KMX" magic of the root matrix
  WriteFile(file("bad.pkg"), bad);
  const Parts& parts = Parts::Get();
  const std::string out = file("out");
  struct Case {
    std::string what;
    Args good, failing;
    std::string folder;  // made at this name (a file there removed first) before the failing run
  };
  const Args bootmk = {"--bootmk3", "--bl2", file("bl2.pkg"), "--bl33", parts.file("bl33"), "--output", out,
                       "--userkey"};
  const Args bootsig = {"--bootsig", "--input", file("u.img"), "--aeskey", "enable", "--output", out, "--qvluserkey"};
  const Args rsagen = {"--rsagen", "--keylen", "1024", "--ned", out + ".ned", "--nex", out + ".nex",
                       "--nxd", out + ".nxd", "--txt", out + ".txt", "--aes", out + ".aes"};
  const Args efsproc = {"--efsproc", "--input", file("pattern"), "--output", out, "--option", "debug"};
  const auto with = [](Args a, const std::string& v) {
    a.push_back(v);
    return a;
  };
  const std::vector<Case> cases = {
      {"bootmk3, damaged keymax", with(bootmk, pkg_.path), with(bootmk, file("bad.pkg")), ""},
      {"bootmk3, folder at a companion", with(bootmk, pkg_.path), with(bootmk, pkg_.path), out + ".usb.tpl"},
      {"bootsig, damaged keymax", with(bootsig, pkg_.path), with(bootsig, file("bad.pkg")), ""},
      {"bootsig, folder at a companion", with(bootsig, pkg_.path), with(bootsig, pkg_.path), out + ".sd.bin"},
      {"rsagen, folder at the AES key", rsagen, rsagen, out + ".aes"},
      {"efsproc debug, folder at the round trip", efsproc, efsproc, out + ".dec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = Engine(c.good);
    ASSERT_EQ(r.status, 0) << r.output;
    if (!c.folder.empty()) {
      ASSERT_EQ(unlink(c.folder.c_str()), 0);
      ASSERT_EQ(mkdir(c.folder.c_str(), 0700), 0);
    }
    const auto before = Snapshot(dir_.path());
    const auto names = ListDir(dir_.path());
    r = Engine(c.failing);
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_EQ(ListDir(dir_.path()), names);
    EXPECT_EQ(Snapshot(dir_.path()) == before, true);
    for (const std::string& name : ListDir(dir_.path()))
      if (name.rfind("out", 0) == 0) testsupport::RunProgram({"/bin/rm", "-rf", file(name)});
  }
}

// Sixteen runs at once into the same names, a few rounds: every run
// succeeds, and the names hold the files of one run (one upgrade trailer
// that verifies; a key set whose files all carry the same key).
TEST_F(RunOutputs, RunsAtOnceLeaveTheGroupOfOneRun) {
  const std::string out = file("out");
  const Args bootsig = {ENGINE_BIN, "--bootsig", "--input", file("u.img"), "--qvluserkey", pkg_.path,
                        "--aeskey", "enable", "--output", out};
  const Args rsagen = {ENGINE_BIN, "--rsagen", "--keylen", "1024", "--ned", out + ".ned", "--nex", out + ".nex",
                       "--nxd", out + ".nxd", "--txt", out + ".txt", "--aes", out + ".aes"};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (const Args* args : {&bootsig, &rsagen}) {
      for (const auto& r : testsupport::RunProgramsAtOnce(std::vector<Args>(16, *args)))
        EXPECT_EQ(r.status, 0) << r.output;
    }
    auto chk = Engine({"--upgsig", "--input", out, "--qvluserkey", pkg_.path, "--option", "chk"});
    EXPECT_EQ(chk.status, 0) << chk.output;
    // The image without its trailer is what the SD companion carries.
    EXPECT_EQ(ReadFile(out).substr(0, ReadFile(out).size() - 512), ReadFile(out + ".sd.bin").substr(512));
    auto py = Python(ReadFile(TestScript("keyset_check.py")),
                     {out + ".ned", out + ".nex", out + ".nxd", out + ".txt", out + ".aes", out + ".ned.pem", "1024",
                      "0x10001", "1"});
    EXPECT_EQ(py.status, 0) << py.output;
    for (const std::string& name : ListDir(dir_.path())) EXPECT_EQ(name.find(".bootsig."), std::string::npos) << name;
  }
}

// An output replaces a regular file with the file's own mode (never wider),
// keeps a secret owner-only, and refuses a FIFO or device at its name,
// which stays what it was.
TEST_F(RunOutputs, OutputsKeepTheModeAndRefuseSpecialFiles) {
  const std::string out = file("out");
  struct Case {
    std::string what;
    Args args;
    mode_t mode;  // what a 0604 file at the name has afterwards
  };
  const std::vector<Case> cases = {
      {"mksd", {"--mksd", "--input", file("part.raw"), "--output", out}, 0604},
      {"bin2hex", {"--bin2hex", "--input", file("part.raw"), "--output", out}, 0604},
      {"bl2sig", {"--bl2sig", "--input", file("bl2.raw"), "--output", out}, 0604},
      {"efsgen (a secret)", {"--efsgen", "--qvluserkey", pkg_.path, "--output", out}, 0600},
  };
  ASSERT_EQ(mkfifo(file("fifo").c_str(), 0644), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(out, "old");
    ASSERT_EQ(chmod(out.c_str(), 0604), 0);
    auto r = Engine(c.args);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(FileMode(out), c.mode);
    EXPECT_NE(ReadFile(out), "old");
    ASSERT_EQ(unlink(out.c_str()), 0);
    Args at_fifo = c.args;
    for (std::string& a : at_fifo)
      if (a == out) a = file("fifo");
    const auto before = ListDir(dir_.path());
    r = Engine(at_fifo);
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("cannot replace " + file("fifo") + ": not a regular file"), std::string::npos) << r.output;
    struct stat st;
    ASSERT_EQ(lstat(file("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(ListDir(dir_.path()), before);
  }
}
