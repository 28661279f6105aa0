// The AVB script run by lua53.exe as the workflows run it: the probe's
// answers 0 / 16 / failure on standard error, and the re-signing after an
// encrypted image replaced a signed one, checked by an independent reader
// of the footer and vbmeta formats.
#include <gtest/gtest.h>

#include <string>

#include "tool_test_util.h"

using namespace kstest;

namespace {

// Writes footers and a sealed vbmeta for the named images of a folder:
// python3 - folder suffix key name...
const char kSign[] = R"(
import hashlib, struct, sys
folder, suffix, key, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
body = 'QVLAVB 1\n'
kh = hashlib.sha256(open(key, 'rb').read()).digest()
body += 'key %s\n' % kh.hex()
for n in names:
    p = '%s/%s%s' % (folder, n, suffix)
    data = open(p, 'rb').read()
    open(p, 'wb').write(data + b'QVLAVBF1' + struct.pack('<Q', len(data)) + hashlib.sha256(data).digest() + kh[:16])
    body += 'image %s %d %s\n' % (n, len(data), hashlib.sha256(data).hexdigest())
open('%s/vbmeta%s' % (folder, suffix), 'w').write(body + 'seal %s\n' % hashlib.sha256(body.encode()).hexdigest())
)";

// Checks that each named image ends with a footer over its given plain data
// and the key, and that vbmeta lists exactly those images with the key.
// python3 - folder suffix key name=plainfile...
const char kCheck[] = R"(
import hashlib, struct, sys
folder, suffix, key, pairs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
kh = hashlib.sha256(open(key, 'rb').read()).digest()
want = 'QVLAVB 1\nkey %s\n' % kh.hex()
for pair in pairs:
    n, plain_path = pair.split('=')
    plain = open(plain_path, 'rb').read()
    b = open('%s/%s%s' % (folder, n, suffix), 'rb').read()
    assert b[:-64] == plain, n + ': data changed'
    magic, size, digest, kid = struct.unpack('<8sQ32s16s', b[-64:])
    assert (magic, size, digest, kid) == (b'QVLAVBF1', len(plain), hashlib.sha256(plain).digest(), kh[:16]), n
    want += 'image %s %d %s\n' % (n, len(plain), hashlib.sha256(plain).hexdigest())
want += 'seal %s\n' % hashlib.sha256(want.encode()).hexdigest()
got = open('%s/vbmeta%s' % (folder, suffix)).read()
assert got == want, (got, want)
)";

struct AvbFolder {
  TempDir d;
  std::string key = d.file("avb.pem");
  std::string old_key = d.file("old.pem");
  std::string folder = d.file("work");

  AvbFolder() {
    testsupport::RunProgram({"/bin/mkdir", folder});
    WriteFile(key, "-----BEGIN PRIVATE KEY-----\nnew\n-----END PRIVATE KEY-----\n");
    WriteFile(old_key, "-----BEGIN PRIVATE KEY-----\nold\n-----END PRIVATE KEY-----\n");
  }
  void Images(const std::string& suffix) {
    WriteFile(folder + "/boot" + suffix, std::string(3000, 'b'));
    WriteFile(folder + "/recovery" + suffix, std::string(5000, 'r'));
    WriteFile(folder + "/bootloader" + suffix, "not under AVB");
  }
  testsupport::RunResult Probe(const std::string& mode) const {
    return RunTool({Bin("lua53.exe"), Bin("avb/qvl_avb_enc.lua"), "before_sign", mode, folder}, "", Channel::kStderr);
  }
  testsupport::RunResult Resign(const std::string& mode, Channel channel = Channel::kStdout) const {
    // As the workflows run it: in the bin folder, with absolute paths.
    return RunTool({Bin("lua53.exe"), Bin("avb/qvl_avb_enc.lua"), "after_sign", mode, folder, key}, KS_APP_BIN,
                   channel);
  }
};

TEST(AvbScript, ProbeAnswersZeroWhenFootersArePresentAndSixteenWhenNot) {
  {
    AvbFolder f;
    f.Images(".PARTITION");
    ASSERT_EQ(Python(kSign, {f.folder, ".PARTITION", f.old_key, "boot", "recovery"}).status, 0);
    auto r = f.Probe("img");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("boot.PARTITION: AVB footer"), std::string::npos) << r.output;
    // An OTA folder names its images *.img: here there is no vbmeta.img.
    EXPECT_EQ(f.Probe("ota").status, 16);
  }
  {
    AvbFolder f;  // vbmeta lists images, but none carries a footer
    f.Images(".img");
    std::string body = "QVLAVB 1\nimage boot 1 00\n";
    auto seal = Python("import hashlib,sys; print(hashlib.sha256(sys.argv[1].encode()).hexdigest())", {body});
    WriteFile(f.folder + "/vbmeta.img", body + "seal " + seal.output);
    auto r = f.Probe("ota");
    EXPECT_EQ(r.status, 16) << r.output;
    EXPECT_NE(r.output.find("no AVB footer"), std::string::npos) << r.output;
  }
  {
    AvbFolder f;  // no vbmeta at all
    f.Images(".PARTITION");
    auto r = f.Probe("img");
    EXPECT_EQ(r.status, 16);
    EXPECT_NE(r.output.find("not found"), std::string::npos) << r.output;
  }
}

TEST(AvbScript, ProbeFailsOnDamagedOrForeignVbmetaAndBadArguments) {
  AvbFolder f;
  f.Images(".PARTITION");
  ASSERT_EQ(Python(kSign, {f.folder, ".PARTITION", f.old_key, "boot"}).status, 0);
  std::string vbmeta = ReadFile(f.folder + "/vbmeta.PARTITION");
  const std::pair<const char*, std::string> cases[] = {
      {"seal does not match", "QVLAVB 1\nimage boot 1 00\nseal 00\n"},
      {"not a vbmeta image this script handles", "AVB0\1\2\3"},
      {"not understood", vbmeta.substr(0, vbmeta.find("seal")) + "junk\n" + vbmeta.substr(vbmeta.find("seal"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    WriteFile(f.folder + "/vbmeta.PARTITION", c.second);
    auto r = f.Probe("img");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(c.first), std::string::npos) << r.output;
  }
  EXPECT_EQ(RunTool({Bin("lua53.exe"), Bin("avb/qvl_avb_enc.lua"), "before_sign", "zip", f.folder}).status, 1);
  EXPECT_EQ(RunTool({Bin("lua53.exe"), Bin("avb/qvl_avb_enc.lua"), "sign", "img", f.folder}).status, 1);
}

TEST(AvbScript, ResignFootersTheEncryptedImagesThatReplacedTheSignedOnes) {
  for (const std::string mode : {"img", "ota"}) {
    SCOPED_TRACE(mode);
    const std::string suffix = mode == "img" ? ".PARTITION" : ".img";
    AvbFolder f;
    f.Images(suffix);
    ASSERT_EQ(Python(kSign, {f.folder, suffix, f.old_key, "boot", "recovery"}).status, 0);
    ASSERT_EQ(f.Probe(mode).status, 0);

    // The encrypted boot image takes the place of the signed one.
    const std::string encrypted(4321, 'E');
    WriteFile(f.folder + "/boot" + suffix, encrypted);
    WriteFile(f.d.file("boot.plain"), encrypted);
    WriteFile(f.d.file("recovery.plain"), std::string(5000, 'r'));
    auto r = f.Resign(mode);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("re-signed " + f.folder + "/boot" + suffix), std::string::npos) << r.output;
    auto check = Python(kCheck, {f.folder, suffix, f.key, "boot=" + f.d.file("boot.plain"),
                                 "recovery=" + f.d.file("recovery.plain")});
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(ReadFile(f.folder + "/bootloader" + suffix), "not under AVB");
    EXPECT_EQ(f.Probe(mode).status, 0);
  }
}

TEST(AvbScript, ResignChangesNothingWhenAnInputIsMissing) {
  AvbFolder f;
  f.Images(".PARTITION");
  ASSERT_EQ(Python(kSign, {f.folder, ".PARTITION", f.old_key, "boot", "recovery"}).status, 0);
  const std::string boot = ReadFile(f.folder + "/boot.PARTITION");
  const std::string vbmeta = ReadFile(f.folder + "/vbmeta.PARTITION");
  WriteFile(f.key, "not a key");
  auto r = f.Resign("img");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("not a PEM private key"), std::string::npos) << r.output;

  WriteFile(f.key, "-----BEGIN RSA PRIVATE KEY-----\n-----END RSA PRIVATE KEY-----\n");
  std::remove((f.folder + "/recovery.PARTITION").c_str());
  r = f.Resign("img");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("recovery.PARTITION listed in"), std::string::npos) << r.output;
  EXPECT_EQ(ReadFile(f.folder + "/boot.PARTITION"), boot);
  EXPECT_EQ(ReadFile(f.folder + "/vbmeta.PARTITION"), vbmeta);
}

}  // namespace
