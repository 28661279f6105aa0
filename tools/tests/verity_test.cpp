// The table signers and the merger of the dm-verity pages: VeritySigner.jar
// and "openssl.exe dgst -sha1 -sign" checked with openssl's own verifier, the
// PKCS#8 conversion, and the merged layout of mkverity.exe.
#include <gtest/gtest.h>

#include <string>

#include "tool_test_util.h"

using namespace kstest;

namespace {

// A verity key as the operator chooses it, its PKCS#8 form made by the
// pipeline's own call, its public half, and a table.
struct VerityKeys {
  TempDir d;
  std::string pem = d.file("verity.pem");
  std::string pk8 = d.file("verity.pem.pk8");
  std::string pub = d.file("verity.pub.pem");
  std::string table = d.file("table.bin");

  VerityKeys() {
    EXPECT_EQ(testsupport::RunProgram({"/usr/bin/openssl", "genrsa", "-out", pem, "2048"}).status, 0);
    EXPECT_EQ(testsupport::RunProgram({"/usr/bin/openssl", "rsa", "-in", pem, "-pubout", "-out", pub}).status, 0);
    auto r = RunTool({Bin("openssl.exe"), "pkcs8", "-topk8", "-inform", "PEM", "-outform", "DER", "-in", pem, "-out",
                  pk8, "-nocrypt"});
    EXPECT_EQ(r.status, 0) << r.output;
    WriteFile(table, "1 /dev/block/system /dev/block/system 4096 4096 10 10 sha256 00 11\n");
  }

  testsupport::RunResult Verify(const std::string& digest, const std::string& sig) const {
    return testsupport::RunProgram(
        {"/usr/bin/openssl", "dgst", "-" + digest, "-verify", pub, "-signature", sig, table});
  }
};

TEST(VeritySigner, SignsTheTableWithSha256AndRsa) {
  VerityKeys k;
  const std::string sig = k.d.file("table.encryption.bin");
  auto r = RunTool({"/usr/bin/java", "-Xmx512m", "-jar", Bin("VeritySigner.jar"), k.table, k.pk8, sig}, "",
               Channel::kStderr);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(sig).size(), 256u);
  auto v = k.Verify("sha256", sig);
  EXPECT_EQ(v.status, 0) << v.output;
  EXPECT_NE(v.output.find("Verified OK"), std::string::npos);
}

TEST(VeritySigner, RefusesBadKeysAndArguments) {
  VerityKeys k;
  const std::string sig = k.d.file("sig");
  // A PEM key where a DER PKCS#8 key belongs.
  auto r = RunTool({"/usr/bin/java", "-jar", Bin("VeritySigner.jar"), k.table, k.pem, sig}, "", Channel::kStderr);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("not an unencrypted PKCS#8 RSA key"), std::string::npos) << r.output;
  EXPECT_FALSE(FileExists(sig));
  EXPECT_EQ(RunTool({"/usr/bin/java", "-jar", Bin("VeritySigner.jar"), k.d.file("none"), k.pk8, sig}).status, 3);
  EXPECT_EQ(RunTool({"/usr/bin/java", "-jar", Bin("VeritySigner.jar"), k.table, k.pk8}).status, 1);
  EXPECT_FALSE(FileExists(sig));
}

TEST(OpensslTool, SignsTheTableWithSha1AsTheAndroid44PageCallsIt) {
  VerityKeys k;
  const std::string sig = k.d.file("table.encryption.bin");
  auto r = RunTool({Bin("openssl.exe"), "dgst", "-sha1", "-sign", k.pem, "-out", sig, k.table});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(k.Verify("sha1", sig).status, 0);
  // A missing key is a non-zero exit, and the check after the step sees no file.
  EXPECT_NE(RunTool({Bin("openssl.exe"), "dgst", "-sha1", "-sign", k.d.file("no.pem"), "-out", k.d.file("x"), k.table})
                .status,
            0);
}

// Pins the merged layout: header, signature, table, zero fill to 4096.
const char kReadMerged[] = R"(
import struct, sys
m, sig, table = (open(p, 'rb').read() for p in sys.argv[1:4])
magic, version, slen, tlen = struct.unpack_from('<IIII', m, 0)
assert (magic, version, slen, tlen) == (0xb001b001, 1, len(sig), len(table))
assert m[16:16 + slen] == sig and m[16 + slen:16 + slen + tlen] == table
assert len(m) % 4096 == 0 and len(m) - 4096 < 16 + slen + tlen and m[16 + slen + tlen:].count(0) == len(m) - 16 - slen - tlen
print(len(m))
)";

TEST(MkVerity, MergesSignatureAndTable) {
  TempDir d;
  WriteFile(d.file("sig"), std::string(256, '\xa5'));
  WriteFile(d.file("table"), std::string(4000, 't'));
  auto r = RunTool({Bin("mkverity.exe"), d.file("sig"), d.file("table"), d.file("merge")}, "", Channel::kStderr);
  ASSERT_EQ(r.status, 0) << r.output;
  auto check = Python(kReadMerged, {d.file("merge"), d.file("sig"), d.file("table")});
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output, "8192\n");

  WriteFile(d.file("empty"), "");
  r = RunTool({Bin("mkverity.exe"), d.file("empty"), d.file("table"), d.file("merge2")}, "", Channel::kStderr);
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_EQ(RunTool({Bin("mkverity.exe"), d.file("sig"), d.file("none"), d.file("merge2")}).status, 3);
  EXPECT_EQ(RunTool({Bin("mkverity.exe"), d.file("sig"), d.file("table")}).status, 1);
  EXPECT_FALSE(FileExists(d.file("merge2")));
}

}  // namespace
