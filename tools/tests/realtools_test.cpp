// The Debian tools of the bin folder, under the names the workflows use,
// held to what the workflows rely on: every tool name resolves, 7-Zip's
// extraction / update / delete and exit codes, gzip's file naming and its
// refusal to overwrite, cpio's extraction, signapk's whole-file signing,
// and the KS_TOOL_LOG call log of the wrappers and stand-ins.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>

#include "tool_test_util.h"

using namespace kstest;

namespace {

TEST(BinFolder, EveryToolNameResolvesToAProgram) {
  for (const char* name : {"QvlImagePack.exe", "7z.exe", "gzip.exe", "cpio.exe", "openssl.exe", "lua53.exe",
                           "unpackbootimg.exe", "mkbootfs.exe", "mkverity.exe", "mkbootimg.exe",
                           "QVL_RDN_GEN_SECURE_KEY.bat", "qvl_encrypt_sn4e.exe"})
    EXPECT_EQ(access(Bin(name).c_str(), X_OK), 0) << name;
  for (const char* name : {"signapk.jar", "VeritySigner.jar", "avb/qvl_avb_enc.lua"})
    EXPECT_EQ(access(Bin(name).c_str(), R_OK), 0) << name;
  auto lua = RunTool({Bin("lua53.exe"), "-v"});
  EXPECT_NE(lua.output.find("Lua 5.3"), std::string::npos) << lua.output;
}

// A package like an OTA zip: images at the root, verity files under system/.
struct OtaZip {
  TempDir d;
  std::string zip = d.file("ota.zip");
  OtaZip() {
    auto r = Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name in ['boot.img', 'system.img', 'dtb.img', 'system/table.bin', 'system/system.img.raw.hash', 'META-INF/x']:
        z.writestr(name, 'content of ' + name)
)",
                    {zip});
    EXPECT_EQ(r.status, 0) << r.output;
  }
  std::string Names() const {
    return Python("import sys, zipfile; print(' '.join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))", {zip})
        .output;
  }
};

TEST(SevenZip, ExtractsRootImagesAndNamedMembersWithEitherSeparator) {
  OtaZip z;
  // "x" with a wildcard: the matching entries of the archive root only.
  std::string work = z.d.file("work");
  auto r = RunTool({Bin("7z.exe"), "x", z.zip, "*.img", "-y", "-o" + work});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(work + "/boot.img"), "content of boot.img");
  EXPECT_TRUE(FileExists(work + "/dtb.img"));
  EXPECT_FALSE(FileExists(work + "/system"));

  // Member names as the verity pages write them, with a backslash, and with "/".
  for (const std::string sep : {"\\", "/"}) {
    SCOPED_TRACE(sep);
    std::string out = z.d.file("v" + std::to_string(sep[0]));
    r = RunTool({Bin("7z.exe"), "x", z.zip, "boot.img", "system.img", "system" + sep + "table.bin",
                 "system" + sep + "system.img.raw.hash", "recovery.img", "-y", "-o" + out});
    ASSERT_EQ(r.status, 0) << "a member that is not in the archive is no error: " << r.output;
    EXPECT_FALSE(FileExists(out + "/recovery.img"));
    EXPECT_EQ(ReadFile(out + "/system/table.bin"), "content of system/table.bin");
    EXPECT_EQ(ReadFile(out + "/system/system.img.raw.hash"), "content of system/system.img.raw.hash");
  }

  // A missing archive is exit code 2.
  EXPECT_EQ(RunTool({Bin("7z.exe"), "x", z.d.file("none.zip"), "*.img", "-y", "-o" + work}).status, 2);
}

TEST(SevenZip, UpdateStoresFilesAtTheRootAndDeleteRemovesTheSystemFolder) {
  OtaZip z;
  std::string work = z.d.file("work");
  mkdir(work.c_str(), 0755);
  WriteFile(work + "/boot.img", "encrypted boot");
  WriteFile(work + "/system.transfer.list", "4\n");
  // The whole-image page puts the switches first, the verity pages last.
  auto r = RunTool({Bin("7z.exe"), "u", z.zip, "-y", "-ssc", work + "/boot.img"}, z.d.path(), Channel::kStdout);
  ASSERT_EQ(r.status, 0) << r.output;
  r = RunTool({Bin("7z.exe"), "u", z.zip, work + "/system.transfer.list", "-y", "-ssc"}, z.d.path(),
              Channel::kStdout);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(z.Names(),
            "META-INF/x boot.img dtb.img system.img system.transfer.list system/system.img.raw.hash "
            "system/table.bin\n");
  auto boot = Python("import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read('boot.img').decode())", {z.zip});
  EXPECT_EQ(boot.output, "encrypted boot\n");

  r = RunTool({Bin("7z.exe"), "d", z.zip, "system", "-y", "-ssc"}, z.d.path(), Channel::kStdout);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(z.Names(), "META-INF/x boot.img dtb.img system.img system.transfer.list\n");

  // Updating with a file that is not there is a non-zero exit code (a warning, 1).
  EXPECT_EQ(RunTool({Bin("7z.exe"), "u", z.zip, work + "/none.img", "-y", "-ssc"}).status, 1);
}

TEST(Gzip, DecompressesBesideAndCompressesInTheWorkingFolderButNeverOverwrites) {
  TempDir d;
  WriteFile(d.file("ramdisk.cpio"), std::string(10000, 'c'));
  auto r = RunTool({Bin("gzip.exe"), "-9", "ramdisk.cpio"}, d.path(), Channel::kStdout);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(FileExists(d.file("ramdisk.cpio.gz")));
  EXPECT_FALSE(FileExists(d.file("ramdisk.cpio")));

  // "-d" on a file ending in .gz leaves it without .gz beside it...
  ASSERT_EQ(rename(d.file("ramdisk.cpio.gz").c_str(), d.file("ramdisk.gz").c_str()), 0);
  const std::string gz = ReadFile(d.file("ramdisk.gz"));
  ASSERT_EQ(RunTool({Bin("gzip.exe"), "-d", d.file("ramdisk.gz")}).status, 0);
  EXPECT_EQ(ReadFile(d.file("ramdisk")), std::string(10000, 'c'));

  // ...but refuses, with exit code 2, when that file is already there.
  WriteFile(d.file("ramdisk.gz"), gz);
  WriteFile(d.file("ramdisk"), "left from an earlier run");
  r = RunTool({Bin("gzip.exe"), "-d", d.file("ramdisk.gz")});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("already exists"), std::string::npos) << r.output;
  EXPECT_EQ(ReadFile(d.file("ramdisk")), "left from an earlier run");
}

TEST(Cpio, ExtractsARamdiskIntoTheWorkingFolder) {
  TempDir d;
  const std::string rootfs = d.file("boot/rootfs");
  testsupport::RunProgram({"/bin/mkdir", "-p", rootfs, d.file("src/sbin")});
  WriteFile(d.file("src/init"), "init");
  WriteFile(d.file("src/sbin/adbd"), "adbd");
  ASSERT_EQ(RunTool({Bin("mkbootfs.exe"), d.file("src")}, d.file("boot")).status, 0);
  ASSERT_EQ(rename(d.file("boot/ramdisk.cpio").c_str(), d.file("boot/ramdisk").c_str()), 0);
  auto r = RunTool({Bin("cpio.exe"), "-i", "-F", "../ramdisk"}, rootfs, Channel::kStderr);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(rootfs + "/init"), "init");
  EXPECT_EQ(ReadFile(rootfs + "/sbin/adbd"), "adbd");
}

// An OTA signing certificate and its PKCS#8 key, made by openssl.
struct OtaKeys {
  std::string cert, pk8;
  explicit OtaKeys(const TempDir& d) : cert(d.file("ota.x509.pem")), pk8(d.file("ota.pk8")) {
    const std::string key = d.file("k.pem");
    EXPECT_EQ(testsupport::RunProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                       key, "-out", cert, "-days", "30", "-subj", "/CN=keystamp test"})
                  .status,
              0);
    EXPECT_EQ(testsupport::RunProgram({"/usr/bin/openssl", "pkcs8", "-topk8", "-inform", "PEM", "-outform", "DER",
                                       "-in", key, "-out", pk8, "-nocrypt"})
                  .status,
              0);
  }
};

TEST(SignApk, SignsAPackageWholeFileAsTheJavaStepRunsIt) {
  OtaZip z;
  const OtaKeys k(z.d);
  const std::string &cert = k.cert, &pk8 = k.pk8;
  const auto before = testsupport::ListFolder(z.d.path());
  const std::string log = z.d.file("calls.log"), out = z.d.file("ota.signed.zip");
  auto r = RunTool({"/usr/bin/java", "-Xmx512m", "-jar", Bin("signapk.jar"), "-w", cert, pk8, z.zip, out}, "",
                   Channel::kStderr, {"KS_TOOL_LOG=" + log});
  ASSERT_EQ(r.status, 0) << r.output;
  // A whole-file signature: a signature block in the archive comment, whose
  // last six bytes are its start, 0xffff and the comment size.
  auto check = Python(R"(
import struct, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
c = z.comment
start, marker, size = struct.unpack('<HHH', c[-6:])
assert marker == 0xffff and size == len(c) and 0 < start < size, (start, marker, size, len(c))
assert z.read('boot.img') == b'content of boot.img'
)",
                      {out});
  EXPECT_EQ(check.status, 0) << check.output;
  auto calls = ReadToolLog(log);
  ASSERT_EQ(calls.size(), 1u);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(calls[0].tool, "signapk.jar");
  EXPECT_EQ(calls[0].cwd, cwd);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-w", cert, pk8, z.zip, out}));
  auto after = before;
  after.push_back("calls.log");
  after.push_back("ota.signed.zip");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(testsupport::ListFolder(z.d.path()), after) << "only the signed package is added";

  // A missing key: a non-zero exit and no signed package.
  const std::string out2 = z.d.file("ota2.signed.zip");
  EXPECT_NE(RunTool({"/usr/bin/java", "-jar", Bin("signapk.jar"), "-w", cert, z.d.file("none.pk8"), z.zip, out2})
                .status,
            0);
  EXPECT_EQ(testsupport::ListFolder(z.d.path()), after) << "nothing is left of the failed signing";
}

// A signing that cannot finish, because the disk is full (here: the
// file-size limit) or because it is stopped while it writes, leaves no
// package under the output's name and none of its temporaries; a package
// already there keeps its content.
TEST(SignApk, ASigningThatCannotFinishLeavesNoPartialPackage) {
  TempDir d;
  const OtaKeys k(d);
  const std::string zip = d.file("ota.zip"), out = d.file("ota.signed.zip");
  // 32 MiB of random bytes, stored: signapk writes for a while.
  ASSERT_EQ(Python(R"(
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('system.new.dat', os.urandom(32 << 20))
    z.writestr('boot.img', 'boot')
)",
                   {zip})
                .status,
            0);
  const std::vector<std::string> sign = {"/usr/bin/java", "-Xmx512m", "-jar", Bin("signapk.jar"), "-w", k.cert, k.pk8,
                                         zip, out};
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over an existing package" : "new package");
    if (existing) WriteFile(out, "an earlier package");
    const auto before = testsupport::ListFolder(d.path());
    auto expect_unchanged = [&] {
      EXPECT_EQ(testsupport::ListFolder(d.path()), before);
      if (existing) {
        EXPECT_TRUE(ReadFile(out) == "an earlier package") << "the earlier package was changed";
      }
    };
    {
      SCOPED_TRACE("file-size limit of 1 MiB");
      std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -f 2048\nexec \"$@\"", "sh"};
      argv.insert(argv.end(), sign.begin(), sign.end());
      auto r = RunTool(argv);
      EXPECT_NE(r.status, 0) << r.output;
      expect_unchanged();
    }
    {
      SCOPED_TRACE("SIGTERM while signapk writes");
      // The moment: a new file beside the output, or in a folder there,
      // holds bytes.
      std::vector<std::string> args = {d.path()};
      args.insert(args.end(), sign.begin(), sign.end());
      auto r = Python(R"(
import os, signal, subprocess, sys, time
folder, argv = sys.argv[1], sys.argv[2:]
before = set(os.listdir(folder))
def written():
    for root, dirs, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            try:
                if os.path.relpath(path, folder) not in before and os.path.getsize(path) > 0:
                    return True
            except FileNotFoundError:
                pass
    return False
run = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
deadline = time.monotonic() + 60
while run.poll() is None and not written() and time.monotonic() < deadline:
    time.sleep(0.002)
if run.poll() is not None:
    sys.exit('signapk ended before it wrote: %d' % run.returncode)
run.send_signal(signal.SIGTERM)
try:
    print('status', run.wait(timeout=30))
except subprocess.TimeoutExpired:
    run.kill()
    sys.exit('signapk did not end after SIGTERM')
)",
                      args);
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_NE(r.output.find("status 143"), std::string::npos) << r.output;
      expect_unchanged();
    }
  }
}

TEST(ToolLog, RecordsToolWorkingFolderAndEveryArgumentExactly) {
  TempDir d;
  const std::string log = d.file("calls.log");
  const std::string odd = "a\tb\\c\nd e";
  RunTool({Bin("QvlImagePack.exe"), "-d", odd, d.path()}, d.path(), Channel::kBoth, {"KS_TOOL_LOG=" + log});
  RunTool({Bin("7z.exe"), "x", odd, "system\\table.bin", "-o" + d.path()}, d.path(), Channel::kBoth,
          {"KS_TOOL_LOG=" + log});
  RunTool({Bin("mkverity.exe"), odd}, d.path(), Channel::kBoth, {"KS_TOOL_LOG=" + log});
  auto calls = ReadToolLog(log);
  char cwd[4096];
  ASSERT_NE(realpath(d.path().c_str(), cwd), nullptr);
  ASSERT_EQ(calls.size(), 3u);
  const std::vector<std::string> want[] = {{"-d", odd, d.path()}, {"x", odd, "system\\table.bin", "-o" + d.path()},
                                           {odd}};
  const char* tools[] = {"QvlImagePack.exe", "7z.exe", "mkverity.exe"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i].tool, tools[i]);
    EXPECT_EQ(calls[i].cwd, cwd);
    EXPECT_EQ(calls[i].args, want[i]) << "the log shows the arguments as the workflow passed them";
  }
}

}  // namespace
