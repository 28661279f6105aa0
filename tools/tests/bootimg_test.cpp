// unpackbootimg.exe against boot images made by Debian's mkbootimg, and
// mkbootfs.exe against Debian's cpio, as the dm-verity pipeline uses them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tool_test_util.h"
#ifdef KS_HAVE_BOOTIMG
#include "make_boot_image.h"
#endif

using namespace kstest;

namespace {

struct BootParts {
  std::string kernel = std::string(5000, 'K');
  std::string ramdisk = std::string(3000, 'R');
  std::string second;
};

// Builds a boot image with Debian's mkbootimg, the way the pipeline rebuilds one.
std::string DebianBootImage(const TempDir& d, const BootParts& p, const std::string& pagesize) {
  WriteFile(d.file("k"), p.kernel);
  WriteFile(d.file("r"), p.ramdisk);
  // mkbootimg places the kernel at base plus kernel_offset, so 0x0 + 0x1080000 gives the load
  // address 0x1080000 that the first test expects unpackbootimg to print.
  std::vector<std::string> argv = {"/usr/bin/mkbootimg", "--kernel", d.file("k"), "--ramdisk", d.file("r"),
                                   "--base", "0x0", "--kernel_offset", "0x1080000", "--pagesize", pagesize,
                                   "--output", d.file("boot.img")};
  // An empty second stage adds no --second argument, so the image then has no second-stage
  // section.
  if (!p.second.empty()) {
    WriteFile(d.file("s"), p.second);
    argv.insert(argv.end(), {"--second", d.file("s")});
  }
  auto r = testsupport::RunProgram(argv);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
  // return void; a failed build still returns the path, and the unpack that follows then fails
  // too.
  EXPECT_EQ(r.status, 0) << r.output;
  return d.file("boot.img");
}

TEST(UnpackBootImg, GivesBackThePartsOfAnImageMadeByMkbootimg) {
  struct Case {
    const char* pagesize;
    BootParts parts;
  };
  BootParts with_dtb;
  with_dtb.second = std::string(100, 'D');
  BootParts page_multiple;
  page_multiple.kernel = std::string(8192, 'k');
  // Both page sizes are tried with a second stage, and 2048 without one. The 8192-byte kernel
  // fills exactly two 4096-byte pages, so its section needs no padding.
  const Case cases[] = {{"2048", with_dtb}, {"4096", with_dtb}, {"2048", BootParts()}, {"4096", page_multiple}};
  for (const Case& c : cases) {
    // Labels each failure with its case, for example "page size 4096, second 100".
    SCOPED_TRACE(std::string("page size ") + c.pagesize + ", second " + std::to_string(c.parts.second.size()));
    TempDir d;
    std::string image = DebianBootImage(d, c.parts, c.pagesize);
    std::string out = d.file("boot");
    // The output folder is made first; a missing one makes unpackbootimg exit with status 3, as
    // the bad-image test shows.
    mkdir(out.c_str(), 0755);
    auto r = RunTool({Bin("unpackbootimg.exe"), "-i", image, "-o", out}, "", Channel::kStdout);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ReadFile(out + "/uImage"), c.parts.kernel);
    EXPECT_EQ(ReadFile(out + "/ramdisk.img"), c.parts.ramdisk);
    // With no second stage, the kernel.dtb that is read back is expected to be empty.
    EXPECT_EQ(ReadFile(out + "/kernel.dtb"), c.parts.second);
    EXPECT_NE(r.output.find("kernel load address: 0x1080000"), std::string::npos) << r.output;
  }
}

#ifdef KS_HAVE_BOOTIMG
// The image comes from the in-process MakeBootImage with no --pagesize, so the writer's own page
// size applies. Only the unpacked parts are compared.
TEST(UnpackBootImg, ReadsWhatTheInProcessWriterMakes) {
  TempDir d;
  BootParts p;
  p.second = std::string(100, 'D');
  WriteFile(d.file("uImage"), p.kernel);
  WriteFile(d.file("ramdisk.cpio.gz"), p.ramdisk);
  WriteFile(d.file("kernel.dtb"), p.second);
  std::string messages;
  ASSERT_EQ(MakeBootImage({Bin("mkbootimg.exe"), "--kernel", d.file("uImage"), "--base", "0x0", "--kernel_offset",
                           "0x1080000", "--ramdisk", d.file("ramdisk.cpio.gz"), "--second", d.file("kernel.dtb"),
                           "--output", d.file("boot.img")},
                          &messages),
            0)
      << messages;
  const std::string out = d.file("boot");
  mkdir(out.c_str(), 0755);
  auto r = RunTool({Bin("unpackbootimg.exe"), "-i", d.file("boot.img"), "-o", out}, "", Channel::kStdout);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(out + "/uImage"), p.kernel);
  EXPECT_EQ(ReadFile(out + "/ramdisk.img"), p.ramdisk);
  EXPECT_EQ(ReadFile(out + "/kernel.dtb"), p.second);
}
#endif

TEST(UnpackBootImg, RefusesBadImagesAndLeavesNothing) {
  TempDir d;
  BootParts p;
  p.second = "DTB";
  const std::string good = ReadFile(DebianBootImage(d, p, "2048"));
  std::string bad_magic = good;
  bad_magic[0] = 'X';
  std::string bad_page = good;
  // The boot header keeps page_size at offset 36 as a little-endian word. Here 2048 is 00 08 00
  // 00, and setting its low byte to 0x01 turns it into 0x801.
  bad_page[36] = 0x01;  // page size 0x801
  // The kernel's 5000 bytes round up to 3 pages (6144) and the ramdisk's 3000 bytes to 2 pages
  // (4096). The cut keeps 2 of the 3 second-stage bytes, so the image ends one byte short.
  const std::pair<const char*, std::string> cases[] = {
      // header page, 3 kernel pages, 2 ramdisk pages, then the 3-byte second stage
      {"truncated in the second stage", good.substr(0, 2048 + 6144 + 4096 + 2)},
      {"header only", good.substr(0, 2048)},
      {"bad magic", bad_magic},
      {"bad page size", bad_page},
      {"tiny", "ANDROID!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // A fresh output folder per case means files left by an earlier case cannot affect the
    // FileExists checks.
    TempDir out;
    WriteFile(d.file("bad.img"), c.second);
    auto r = RunTool({Bin("unpackbootimg.exe"), "-i", d.file("bad.img"), "-o", out.path()}, "", Channel::kStdout);
    // Status 2 means an unusable image; below, a missing -o gives 1 and a missing output folder
    // gives 3.
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("not a usable boot image"), std::string::npos) << r.output;
    EXPECT_FALSE(FileExists(out.file("uImage")));
    EXPECT_FALSE(FileExists(out.file("ramdisk.img")));
  }
  EXPECT_EQ(RunTool({Bin("unpackbootimg.exe"), "-i", d.file("boot.img")}).status, 1);
  EXPECT_EQ(RunTool({Bin("unpackbootimg.exe"), "-i", d.file("boot.img"), "-o", d.file("nowhere")}).status, 3);
}

// A rootfs like a ramdisk's: nested folders, an executable, a link, an empty file.
void MakeRootfs(const std::string& root) {
  mkdir(root.c_str(), 0755);
  mkdir((root + "/sbin").c_str(), 0750);
  mkdir((root + "/sbin/empty").c_str(), 0755);
  // init begins with the ELF magic and is 1003 bytes long.
  WriteFile(root + "/init", std::string("\x7f" "ELF", 4) + std::string(999, 'i'));
  // This mode is checked again after extraction, to show the archive carries permission bits.
  chmod((root + "/init").c_str(), 0750);
  WriteFile(root + "/verity_key", std::string(1036, 'v'));
  WriteFile(root + "/sbin/adbd", "adbd");
  WriteFile(root + "/default.prop", "");
  // The link target is absolute; after extraction, readlink must return it unchanged.
  symlink("/init", (root + "/charger").c_str());
}

TEST(MkBootFs, WritesANewcArchiveThatCpioListsAndExtracts) {
  TempDir d;
  const std::string rootfs = d.file("rootfs");
  MakeRootfs(rootfs);
  // mkbootfs writes ramdisk.cpio into its working directory, so it runs in d.
  auto r = RunTool({Bin("mkbootfs.exe"), rootfs}, d.path(), Channel::kStderr);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string archive = ReadFile(d.file("ramdisk.cpio"));
  // "070701" is the magic of a newc cpio header.
  EXPECT_EQ(archive.substr(0, 6), "070701");

  auto list = testsupport::RunProgram({"/usr/bin/cpio", "-t", "--quiet", "-F", d.file("ramdisk.cpio")});
  ASSERT_EQ(list.status, 0) << list.output;
  // Entries come out sorted and relative to the rootfs, without the root itself. The empty file
  // and the empty folder are both listed.
  EXPECT_EQ(list.output, "charger\ndefault.prop\ninit\nsbin\nsbin/adbd\nsbin/empty\nverity_key\n");

  // Extracted the way the pipeline does (cpio -i -F ../ramdisk in rootfs).
  const std::string back = d.file("back");
  mkdir(back.c_str(), 0755);
  // Extraction uses the project's own cpio.exe from inside back, with the archive given by a
  // relative path.
  auto x = testsupport::RunProgram({Bin("cpio.exe"), "-i", "--quiet", "-F", "../ramdisk.cpio"}, back);
  ASSERT_EQ(x.status, 0) << x.output;
  EXPECT_EQ(ReadFile(back + "/init"), ReadFile(rootfs + "/init"));
  EXPECT_EQ(ReadFile(back + "/sbin/adbd"), "adbd");
  EXPECT_EQ(ReadFile(back + "/verity_key"), std::string(1036, 'v'));
  struct stat st;
  ASSERT_EQ(stat((back + "/init").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  // The buffer is zeroed and readlink gets one byte less than its size, because readlink adds no
  // terminator; the spare zero ends the string for STREQ.
  char target[64] = {};
  EXPECT_GT(readlink((back + "/charger").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/init");

  // The same tree always gives the same bytes.
  ASSERT_EQ(RunTool({Bin("mkbootfs.exe"), rootfs}, d.path()).status, 0);
  EXPECT_EQ(ReadFile(d.file("ramdisk.cpio")), archive);
}

// A reader stops at the entry named TRAILER!!!: at the top of the tree it
// would hide every entry after it, deeper down it is an ordinary name.
TEST(MkBootFs, RefusesAnEntryThatWouldEndTheArchive) {
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "a folder" : "a file");
    TempDir d;
    const std::string rootfs = d.file("rootfs");
    MakeRootfs(rootfs);
    if (folder) mkdir((rootfs + "/TRAILER!!!").c_str(), 0755);
    else WriteFile(rootfs + "/TRAILER!!!", "t");
    // A prior archive with the content "old" lets the test show that a refused run neither
    // replaces it nor leaves temporary files behind.
    WriteFile(d.file("ramdisk.cpio"), "old");
    auto r = RunTool({Bin("mkbootfs.exe"), rootfs}, d.path(), Channel::kStderr);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find(rootfs + "/TRAILER!!!: the name TRAILER!!! marks the end of a cpio archive"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(ReadFile(d.file("ramdisk.cpio")), "old");
    EXPECT_EQ(testsupport::ListFolder(d.path()), (std::vector<std::string>{"ramdisk.cpio", "rootfs"}));
  }

  TempDir d;
  const std::string rootfs = d.file("rootfs");
  MakeRootfs(rootfs);
  // Below the top level the name is accepted. It sorts between sbin and sbin/adbd because 'T'
  // (0x54) comes before 'a' (0x61).
  WriteFile(rootfs + "/sbin/TRAILER!!!", "t");
  ASSERT_EQ(RunTool({Bin("mkbootfs.exe"), rootfs}, d.path()).status, 0);
  auto list = testsupport::RunProgram({"/usr/bin/cpio", "-t", "--quiet", "-F", d.file("ramdisk.cpio")});
  ASSERT_EQ(list.status, 0) << list.output;
  EXPECT_EQ(list.output, "charger\ndefault.prop\ninit\nsbin\nsbin/TRAILER!!!\nsbin/adbd\nsbin/empty\nverity_key\n");
}

TEST(MkBootFs, FailsWithoutWritingOnBadArguments) {
  TempDir d;
  // A missing rootfs gives status 3 with no archive; calling with no argument at all gives 1.
  auto r = RunTool({Bin("mkbootfs.exe"), d.file("missing")}, d.path(), Channel::kStderr);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.output.find("does not exist"), std::string::npos) << r.output;
  EXPECT_FALSE(FileExists(d.file("ramdisk.cpio")));
  EXPECT_EQ(RunTool({Bin("mkbootfs.exe")}, d.path()).status, 1);
}

}  // namespace
