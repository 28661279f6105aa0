// How every stand-in writes its outputs, one table of runs checked in the
// same ways: a link at an output or at the name a fixed temporary would
// take, a write that fails on a file-size limit, the mode of a replaced
// file, and sixteen runs at once into one folder. The bytes a run must
// write are those of the same run alone in a fresh folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tool_test_util.h"

using namespace kstest;
using testsupport::ListFolder;
using testsupport::RunProgramsAtOnce;

namespace {

const std::string kPack = Bin("QvlImagePack.exe");

void MakeFolder(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

std::string Pattern(size_t size, int seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + seed * 7) % 251);
  return data;
}

// Partition files enough for an image.cfg longer than 1 KiB, and a system
// partition for the verity files.
const int kPartitions = 40;
std::string PartName(int i) { return "part" + std::to_string(10 + i); }

void MakeParts(const std::string& folder) {
  MakeFolder(folder);
  for (int i = 0; i < kPartitions; ++i) WriteFile(folder + "/" + PartName(i) + ".PARTITION", Pattern(i * 97 + 1, i));
  WriteFile(folder + "/system.PARTITION", Pattern(3 * 4096 + 5, 99));
}

void MakeImage(const std::string& d) {
  MakeParts(d + "/parts");
  ASSERT_EQ(RunTool({kPack, "-c", d + "/parts"}).status, 0);
  ASSERT_EQ(RunTool({kPack, "-r", d + "/parts/image.cfg", d + "/parts", d + "/in.img"}).status, 0);
  MakeFolder(d + "/work");
}

// A version-0 boot image built here from its layout: header page, kernel,
// ramdisk and second stage, each padded to the 2048-byte page.
void MakeBootImageFile(const std::string& path) {
  const std::string parts[] = {Pattern(5000, 1), Pattern(3000, 2), Pattern(100, 3)};
  std::string image(2048, '\0');
  image.replace(0, 8, "ANDROID!");
  auto put32 = [&image](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>(v >> (8 * i));
  };
  put32(8, 5000);
  put32(16, 3000);
  put32(24, 100);
  put32(36, 2048);
  for (const std::string& p : parts) image += p + std::string((2048 - p.size() % 2048) % 2048, '\0');
  WriteFile(path, image);
}

// A PKCS#8 key made once, so every folder signs with the same key and gets
// the same (deterministic PKCS#1 v1.5) signature.
const std::string& VerityKey() {
  static TempDir dir;
  static const std::string pk8 = [] {
    const std::string pem = dir.file("k.pem"), der = dir.file("k.pk8");
    EXPECT_EQ(testsupport::RunProgram({"/usr/bin/openssl", "genrsa", "-out", pem, "2048"}).status, 0);
    EXPECT_EQ(testsupport::RunProgram({"/usr/bin/openssl", "pkcs8", "-topk8", "-inform", "PEM", "-outform", "DER",
                                       "-in", pem, "-out", der, "-nocrypt"})
                  .status,
              0);
    return der;
  }();
  return pk8;
}

struct WriterCase {
  const char* name;
  void (*prepare)(const std::string& d);
  std::vector<std::string> (*argv)(const std::string& d);
  std::vector<std::string> outputs;  // relative to the run's folder
  bool in_place = false;             // the outputs are inputs changed in place
  bool java = false;                 // its few bytes cannot meet a 1 KiB size limit
  std::string cwd;                   // relative to the run's folder
};

std::vector<std::string> UnpackOutputs() {
  std::vector<std::string> out;
  for (int i = 0; i < kPartitions; ++i) out.push_back("work/" + PartName(i) + ".PARTITION");
  for (const char* f : {"system.PARTITION", "image.cfg", "system.img.raw.hash", "table.bin", "verity.img",
                        "verity_table.bin"})
    out.push_back(std::string("work/") + f);
  return out;
}

const std::vector<WriterCase>& Cases() {
  static const std::vector<WriterCase> cases = {
      {"QvlImagePack -d", MakeImage,
       [](const std::string& d) { return std::vector<std::string>{kPack, "-d", d + "/in.img", d + "/work"}; },
       UnpackOutputs(), false, false, ""},
      {"QvlImagePack -r",
       [](const std::string& d) {
         MakeParts(d + "/parts");
         ASSERT_EQ(RunTool({kPack, "-c", d + "/parts"}).status, 0);
       },
       [](const std::string& d) {
         return std::vector<std::string>{kPack, "-r", d + "/parts/image.cfg", d + "/parts", d + "/out.img"};
       },
       {"out.img"}, false, false, ""},
      {"QvlImagePack -c", [](const std::string& d) { MakeParts(d + "/parts"); },
       [](const std::string& d) { return std::vector<std::string>{kPack, "-c", d + "/parts"}; },
       {"parts/image.cfg"}, false, false, ""},
      {"QvlImagePack -dm",
       [](const std::string& d) {
         WriteFile(d + "/system.img", Pattern(3 * 4096 + 5, 4));
         WriteFile(d + "/table.raw.hash.bin", Pattern(5000, 5));
       },
       [](const std::string& d) {
         return std::vector<std::string>{kPack, "-dm", d + "/system.img", d + "/table.raw.hash.bin"};
       },
       {"system.img"}, true, false, ""},
      {"QvlImagePack -nd",
       [](const std::string& d) {
         WriteFile(d + "/system.new.dat", Pattern(3 * 4096, 6));
         WriteFile(d + "/system.transfer.list", "4\n3\n0\n0\nerase 2,0,10\nnew 2,0,3\n");
         WriteFile(d + "/append.bin", Pattern(4100, 7));
       },
       [](const std::string& d) {
         return std::vector<std::string>{kPack, "-nd", d + "/system.new.dat", d + "/system.transfer.list",
                                         d + "/append.bin"};
       },
       {"system.new.dat", "system.transfer.list"}, true, false, ""},
      {"unpackbootimg",
       [](const std::string& d) {
         MakeBootImageFile(d + "/boot.img");
         MakeFolder(d + "/boot");
       },
       [](const std::string& d) {
         return std::vector<std::string>{Bin("unpackbootimg.exe"), "-i", d + "/boot.img", "-o", d + "/boot"};
       },
       {"boot/uImage", "boot/ramdisk.img", "boot/kernel.dtb"}, false, false, ""},
      {"mkbootfs",
       [](const std::string& d) {
         MakeFolder(d + "/boot");
         MakeFolder(d + "/boot/rootfs");
         WriteFile(d + "/boot/rootfs/init", Pattern(3000, 8));
         WriteFile(d + "/boot/rootfs/verity_key", Pattern(1036, 9));
       },
       [](const std::string& d) { return std::vector<std::string>{Bin("mkbootfs.exe"), d + "/boot/rootfs"}; },
       {"boot/ramdisk.cpio"}, false, false, "boot"},
      {"mkverity",
       [](const std::string& d) {
         WriteFile(d + "/table.encryption.bin", Pattern(256, 10));
         WriteFile(d + "/table.bin", Pattern(4000, 11));
       },
       [](const std::string& d) {
         return std::vector<std::string>{Bin("mkverity.exe"), d + "/table.encryption.bin", d + "/table.bin",
                                         d + "/table.merge.bin"};
       },
       {"table.merge.bin"}, false, false, ""},
      {"VeritySigner",
       [](const std::string& d) {
         WriteFile(d + "/verity_table.bin", Pattern(300, 12));
         WriteFile(d + "/key.pk8", ReadFile(VerityKey()));
       },
       [](const std::string& d) {
         return std::vector<std::string>{"/usr/bin/java", "-Xmx64m", "-XX:TieredStopAtLevel=1", "-jar",
                                         Bin("VeritySigner.jar"), d + "/verity_table.bin", d + "/key.pk8",
                                         d + "/table.encryption.bin"};
       },
       {"table.encryption.bin"}, false, true, ""},
  };
  return cases;
}

std::string Folder(const std::string& d, const std::string& output) {
  const size_t slash = output.rfind('/');
  return slash == std::string::npos ? d : d + "/" + output.substr(0, slash);
}

// Names in every folder that holds an output.
std::map<std::string, std::vector<std::string>> Listings(const WriterCase& c, const std::string& d) {
  std::map<std::string, std::vector<std::string>> listings;
  for (const std::string& o : c.outputs) listings[Folder(d, o)] = ListFolder(Folder(d, o));
  return listings;
}

// `before` with the outputs added: what a run may leave, nothing more.
std::map<std::string, std::vector<std::string>> WithOutputs(const WriterCase& c, const std::string& d,
                                                            std::map<std::string, std::vector<std::string>> before) {
  for (const std::string& o : c.outputs) {
    std::vector<std::string>& names = before[Folder(d, o)];
    const std::string name = o.substr(o.rfind('/') + 1);
    std::set<std::string> all(names.begin(), names.end());
    all.insert(name);
    names.assign(all.begin(), all.end());
  }
  return before;
}

RunResult RunCase(const WriterCase& c, const std::string& d, const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> argv = prefix;
  const std::vector<std::string> tool = c.argv(d);
  argv.insert(argv.end(), tool.begin(), tool.end());
  return testsupport::RunProgram(argv, c.cwd.empty() ? d : d + "/" + c.cwd);
}

// The outputs of the run alone in a fresh folder.
const std::map<std::string, std::string>& Expected(const WriterCase& c) {
  static std::map<std::string, std::map<std::string, std::string>> cache;
  auto it = cache.find(c.name);
  if (it != cache.end()) return it->second;
  TempDir d;
  c.prepare(d.path());
  RunResult r = RunCase(c, d.path());
  EXPECT_EQ(r.status, 0) << c.name << ": " << r.output;
  std::map<std::string, std::string>& expected = cache[c.name];
  for (const std::string& o : c.outputs) expected[o] = ReadFile(d.file(o));
  return expected;
}

void ExpectOutputs(const WriterCase& c, const std::string& d) {
  for (const auto& [name, bytes] : Expected(c)) {
    struct stat st;
    ASSERT_EQ(lstat((d + "/" + name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name << " is not a regular file";
    EXPECT_TRUE(ReadFile(d + "/" + name) == bytes) << name << " differs from a lone run's";
  }
}

TEST(Writers, LinkAtAnOutputIsReplacedNotFollowed) {
  for (const WriterCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir d;
    c.prepare(d.path());
    // The link points at a file of its own; an output changed in place is
    // read through the link (its data moves to the link's target).
    std::map<std::string, std::string> victims;
    int n = 0;
    for (const std::string& o : c.outputs) {
      const std::string victim = d.file("victim" + std::to_string(n++));
      if (c.in_place) {
        ASSERT_EQ(rename(d.file(o).c_str(), victim.c_str()), 0);
      } else {
        WriteFile(victim, "someone else's file");
      }
      victims[victim] = ReadFile(victim);
      ASSERT_EQ(symlink(victim.c_str(), d.file(o).c_str()), 0);
    }
    const auto before = Listings(c, d.path());
    RunResult r = RunCase(c, d.path());
    ASSERT_EQ(r.status, 0) << r.output;
    ExpectOutputs(c, d.path());
    for (const auto& [victim, bytes] : victims) EXPECT_TRUE(ReadFile(victim) == bytes) << victim << " was written";
    EXPECT_EQ(Listings(c, d.path()), WithOutputs(c, d.path(), before));
  }
}

TEST(Writers, LinkAtAFixedTemporaryNameIsNeverOpened) {
  for (const WriterCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir d;
    c.prepare(d.path());
    const std::string victim = d.file("victim");
    WriteFile(victim, "someone else's file");
    for (const std::string& o : c.outputs) ASSERT_EQ(symlink(victim.c_str(), d.file(o + ".tmp").c_str()), 0);
    const auto before = Listings(c, d.path());
    RunResult r = RunCase(c, d.path());
    ASSERT_EQ(r.status, 0) << r.output;
    ExpectOutputs(c, d.path());
    EXPECT_EQ(ReadFile(victim), "someone else's file");
    EXPECT_EQ(Listings(c, d.path()), WithOutputs(c, d.path(), before));
  }
}

TEST(Writers, FailedWriteKeepsEveryOldOutputAndLeavesNoPartialFile) {
  for (const WriterCase& c : Cases()) {
    if (c.java) continue;
    SCOPED_TRACE(c.name);
    TempDir d;
    c.prepare(d.path());
    if (!c.in_place) {
      for (const std::string& o : c.outputs) WriteFile(d.file(o), "old " + o);
    }
    std::map<std::string, std::string> old;
    for (const std::string& o : c.outputs) old[o] = ReadFile(d.file(o));
    const auto before = Listings(c, d.path());
    // 1 KiB: every run has an output longer than that.
    RunResult r = RunCase(c, d.path(), {"/bin/bash", "-c", "ulimit -f 1 && exec \"$0\" \"$@\""});
    EXPECT_EQ(r.status, 3) << r.output;
    EXPECT_NE(r.output.find("File too large"), std::string::npos) << r.output;
    for (const auto& [o, bytes] : old) EXPECT_TRUE(ReadFile(d.file(o)) == bytes) << o << " was changed";
    EXPECT_EQ(Listings(c, d.path()), before);
  }
}

TEST(Writers, ReplacedOutputKeepsItsMode) {
  // A mode no umask gives a new file.
  const mode_t kMode = 0604;
  for (const WriterCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir d;
    c.prepare(d.path());
    for (const std::string& o : c.outputs) {
      if (!c.in_place) WriteFile(d.file(o), "old");
      ASSERT_EQ(chmod(d.file(o).c_str(), kMode), 0);
    }
    RunResult r = RunCase(c, d.path());
    ASSERT_EQ(r.status, 0) << r.output;
    ExpectOutputs(c, d.path());
    for (const std::string& o : c.outputs) {
      struct stat st;
      ASSERT_EQ(stat(d.file(o).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, kMode) << o;
    }
  }
}

TEST(Writers, SixteenRunsAtOnceIntoOneFolderAllSucceed) {
  for (const WriterCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir d;
    c.prepare(d.path());
    Expected(c);  // made before the folder is listed: the key is made once
    const auto before = Listings(c, d.path());
    const std::vector<std::vector<std::string>> runs(16, c.argv(d.path()));
    const std::vector<RunResult> results = RunProgramsAtOnce(runs, c.cwd.empty() ? d.path() : d.file(c.cwd));
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].status, 0) << "run " << i << ": " << results[i].output;
    ExpectOutputs(c, d.path());
    EXPECT_EQ(Listings(c, d.path()), WithOutputs(c, d.path(), before));
  }
}

// The block-based system image is two files that describe each other: a
// run that fails on the second must not have replaced the first.
TEST(Writers, BlockImageUpdateFailingOnTheBlockListKeepsBothFiles) {
  TempDir d;
  const std::string dat = d.file("system.new.dat"), list = d.file("system.transfer.list");
  WriteFile(dat, Pattern(3 * 4096, 6));
  // A block list past the 64 KiB limit; the data file stays under it.
  std::string long_list = "4\n3\n0\n0\nnew 2,0,3\n";
  while (long_list.size() < 80 * 1024) long_list += "erase 2,0,3\n";
  WriteFile(list, long_list);
  WriteFile(d.file("append.bin"), Pattern(4100, 7));
  RunResult r = testsupport::RunProgram(
      {"/bin/bash", "-c", "ulimit -f 64 && exec \"$0\" \"$@\"", kPack, "-nd", dat, list, d.file("append.bin")});
  EXPECT_EQ(r.status, 3) << r.output;
  EXPECT_NE(r.output.find("cannot write " + list), std::string::npos) << r.output;
  EXPECT_TRUE(ReadFile(dat) == Pattern(3 * 4096, 6)) << "system.new.dat was replaced alone";
  EXPECT_TRUE(ReadFile(list) == long_list);
  EXPECT_EQ(ListFolder(d.path()), (std::vector<std::string>{"append.bin", "system.new.dat", "system.transfer.list"}));
}

}  // namespace
