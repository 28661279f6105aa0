// The tools chained as the workflows chain them, on a burning image: the
// dm-verity re-signing of the Android 4.4 page, and the whole-image
// encryption with AVB re-signing. Each step is one call with the
// workflow's argument list; the results are read back independently.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tool_test_util.h"

using namespace kstest;

namespace {

void Step(const std::vector<std::string>& argv, const std::string& cwd = "") {
  auto r = RunTool(argv, cwd);
  ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.output;
}

// A burning image with a real boot image (gzip'd newc ramdisk holding an
// old verity_key), a system partition and an AVB vbmeta.
struct BurnImageFixture {
  TempDir d;
  std::string parts = d.file("parts");
  std::string image = d.file("firmware.img");

  BurnImageFixture() {
    testsupport::RunProgram({"/bin/mkdir", "-p", parts, d.file("src/rootfs/sbin")});
    WriteFile(d.file("src/rootfs/init"), "init");
    WriteFile(d.file("src/rootfs/verity_key"), "old key");
    Step({Bin("mkbootfs.exe"), d.file("src/rootfs")}, d.file("src"));
    Step({Bin("gzip.exe"), "-9", "ramdisk.cpio"}, d.file("src"));
    WriteFile(d.file("src/kernel"), std::string(6000, 'K'));
    WriteFile(d.file("src/dtb"), std::string(300, 'D'));
    Step({"/usr/bin/mkbootimg", "--kernel", d.file("src/kernel"), "--ramdisk", d.file("src/ramdisk.cpio.gz"),
          "--second", d.file("src/dtb"), "--output", parts + "/boot.PARTITION"});
    WriteFile(parts + "/bootloader.PARTITION", std::string(9000, 'L'));
    WriteFile(parts + "/system.PARTITION", std::string(3 * 4096 + 17, 'S'));
    Step({Bin("QvlImagePack.exe"), "-c", parts});
    Step({Bin("QvlImagePack.exe"), "-r", parts + "/image.cfg", parts, image});
  }
};

TEST(Pipeline, VerityResigningOfABurningImage) {
  BurnImageFixture f;
  const std::string work = f.d.file("20261216080000"), boot = work + "/boot", system = work + "/system";
  const std::string key = f.d.file("verity.pem");
  Step({"/usr/bin/openssl", "genrsa", "-out", key, "2048"});

  Step({Bin("QvlImagePack.exe"), "-d", f.image, work});
  mkdir(boot.c_str(), 0755);
  Step({Bin("unpackbootimg.exe"), "-i", work + "/boot.PARTITION", "-o", boot});
  ASSERT_EQ(rename((boot + "/ramdisk.img").c_str(), (boot + "/ramdisk.gz").c_str()), 0);
  Step({Bin("gzip.exe"), "-d", boot + "/ramdisk.gz"});
  mkdir((boot + "/rootfs").c_str(), 0755);
  Step({Bin("cpio.exe"), "-i", "-F", "../ramdisk"}, boot + "/rootfs");
  WriteFile(boot + "/rootfs/verity_key", "new key");
  Step({Bin("mkbootfs.exe"), boot + "/rootfs"}, boot);
  Step({Bin("gzip.exe"), "-9", "ramdisk.cpio"}, boot);
  Step({Bin("mkbootimg.exe"), "--kernel", boot + "/uImage", "--base", "0x0", "--kernel_offset", "0x1080000",
        "--ramdisk", boot + "/ramdisk.cpio.gz", "--second", boot + "/kernel.dtb", "--output", boot + "/boot.img"});
  WriteFile(work + "/boot.PARTITION", ReadFile(boot + "/boot.img"));
  mkdir(system.c_str(), 0755);
  Step({Bin("openssl.exe"), "dgst", "-sha1", "-sign", key, "-out", system + "/table.encryption.bin",
        work + "/table.bin"});
  Step({Bin("mkverity.exe"), system + "/table.encryption.bin", work + "/table.bin", system + "/table.merge.bin"});
  WriteFile(system + "/table.raw.hash.bin",
            ReadFile(system + "/table.merge.bin") + ReadFile(work + "/system.img.raw.hash"));
  Step({Bin("QvlImagePack.exe"), "-dm", work + "/system.PARTITION", system + "/table.raw.hash.bin"});
  const std::string out = f.d.file("firmware.20261216080000.verity.img");
  Step({Bin("QvlImagePack.exe"), "-r", work + "/image.cfg", work, out});

  // The new image: its ramdisk carries the new key, its system partition
  // the blob, and the table signature verifies with the key.
  const std::string check = f.d.file("check");
  Step({Bin("QvlImagePack.exe"), "-d", out, check});
  mkdir((check + "/boot").c_str(), 0755);
  Step({Bin("unpackbootimg.exe"), "-i", check + "/boot.PARTITION", "-o", check + "/boot"});
  auto key_in_ramdisk = Python(R"(
import gzip, sys
b = gzip.open(sys.argv[1]).read()
i = b.index(b'verity_key\0')
print(b[(i + 11 + 3) // 4 * 4:][:7].decode())
)",
                               {check + "/boot/ramdisk.img"});
  EXPECT_EQ(key_in_ramdisk.output, "new key\n");
  auto blob = Python(R"(
import struct, sys
b, blob = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
dsize, bsize = struct.unpack_from('<QQ', b, len(b) - 56)
at = -(-dsize // 4096) * 4096
assert b[at:at + bsize] == blob and b[:dsize] == b'S' * dsize
)",
                     {check + "/system.PARTITION", system + "/table.raw.hash.bin"});
  EXPECT_EQ(blob.status, 0) << blob.output;
  EXPECT_EQ(ReadFile(check + "/table.bin"), ReadFile(work + "/table.bin")) << "the table describes the data alone";
  Step({"/usr/bin/openssl", "rsa", "-in", key, "-pubout", "-out", f.d.file("pub.pem")});
  Step({"/usr/bin/openssl", "dgst", "-sha1", "-verify", f.d.file("pub.pem"), "-signature",
        system + "/table.encryption.bin", work + "/table.bin"});
}

TEST(Pipeline, WholeImageEncryptionWithAvbResigning) {
  BurnImageFixture f;
  // Put the boot partition under AVB: a footer and a sealed vbmeta, made as
  // after_sign makes them (with the vendor's key).
  const std::string vendor_key = f.d.file("vendor.pem"), avb_key = f.d.file("avb.pem");
  WriteFile(vendor_key, "-----BEGIN PRIVATE KEY-----\nvendor\n-----END PRIVATE KEY-----\n");
  WriteFile(avb_key, "-----BEGIN PRIVATE KEY-----\noperator\n-----END PRIVATE KEY-----\n");
  auto body = std::string("QVLAVB 1\nimage boot 0 00\n");
  auto seal = Python("import hashlib,sys; print(hashlib.sha256(sys.argv[1].encode()).hexdigest())", {body});
  WriteFile(f.parts + "/vbmeta.PARTITION", body + "seal " + seal.output);
  Step({Bin("lua53.exe"), Bin("avb/qvl_avb_enc.lua"), "after_sign", "img", f.parts, vendor_key}, KS_APP_BIN);
  Step({Bin("QvlImagePack.exe"), "-c", f.parts});
  Step({Bin("QvlImagePack.exe"), "-r", f.parts + "/image.cfg", f.parts, f.image});

  const std::string work = f.d.file("20261216080000");
  Step({Bin("QvlImagePack.exe"), "-d", f.image, work, "none"});
  auto probe = RunTool({Bin("lua53.exe"), Bin("avb/qvl_avb_enc.lua"), "before_sign", "img", work});
  ASSERT_EQ(probe.status, 0) << probe.output;
  const std::string encrypted(7777, 'X');  // what the engine's imgsig leaves in place
  WriteFile(work + "/boot.PARTITION", encrypted);
  Step({Bin("lua53.exe"), Bin("avb/qvl_avb_enc.lua"), "after_sign", "img", work, avb_key}, KS_APP_BIN);
  const std::string out = f.d.file("firmware.20261216080000.secureboot.img");
  Step({Bin("QvlImagePack.exe"), "-r", work + "/image.cfg", work, out});

  const std::string check = f.d.file("check");
  Step({Bin("QvlImagePack.exe"), "-d", out, check, "none"});
  auto r = Python(R"(
import hashlib, struct, sys
b, key = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
magic, size, digest, kid = struct.unpack('<8sQ32s16s', b[-64:])
assert b[:-64] == b'X' * 7777 and magic == b'QVLAVBF1' and size == 7777
assert digest == hashlib.sha256(b[:-64]).digest() and kid == hashlib.sha256(key).digest()[:16]
assert ('key %s\n' % hashlib.sha256(key).hexdigest()) in open(sys.argv[3]).read()
)",
                  {check + "/boot.PARTITION", avb_key, check + "/vbmeta.PARTITION"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(check + "/bootloader.PARTITION"), std::string(9000, 'L'));
}

}  // namespace
