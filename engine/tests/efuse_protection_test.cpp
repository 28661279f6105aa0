// The efuse pattern protection (efsproc and the in-memory protection),
// checked against an independent reader: python3 pow() over the pieces and
// `openssl enc -d`.
#include <gtest/gtest.h>

#include <cstring>

#include "efuse_pattern.h"
#include "efuse_protection_key.h"
#include "package_fixtures.h"
#include "rsa_engine.h"

using enginetest::Engine;
using enginetest::FileMode;
using enginetest::ListDir;
using enginetest::OpensslKey;
using enginetest::ProtectionKeyScope;
using enginetest::TestKey;
using enginetest::TestScript;
using enginetest::Tool;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Each test gets a fresh 2048-bit protection key. dir_ is declared before key_ so the key files
// land in it, and scope_ follows key_ because it installs key_.ned.
class EfuseProtection : public ::testing::Test {
 protected:
  EfuseProtection() : key_(enginetest::NedKey(OpensslKey::Get(2048), dir_, "protection")), scope_(key_.ned) {}

  // The plain pattern of a protected file, by the independent reader.
  std::string Unprotect(const std::string& path, const std::string& pem = "") {
    const std::string out = path + ".py";
    // An empty pem selects the fixture's own key. Passing another key's PEM reads a file protected
    // under that key.
    auto r = Tool({enginetest::kPython, TestScript("efuse_check.py"), "unprotect", pem.empty() ? key_.pem : pem, path, out});
    EXPECT_EQ(r.status, 0) << r.output;
    return r.status == 0 ? ReadFile(out) : "";
  }

  TempDir dir_;
  TestKey key_;
  ProtectionKeyScope scope_;
};

// --efsproc on a 512-byte file writes "<input>.efuse" of 1024 bytes. The "debug" option also
// writes the decrypted copy "<protected>.dec".
TEST_F(EfuseProtection, ProtectRoundTripsThroughTheIndependentReaderAndDecrypt) {
  const std::string plain = enginetest::RandomBytes(512, 7);
  WriteFile(dir_.file("p"), plain);
  auto r = Engine({"--efsproc", "--input", dir_.file("p"), "--option", "debug"});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string prot = dir_.file("p.efuse");
  ASSERT_EQ(ReadFile(prot).size(), 1024u);
  EXPECT_EQ(Unprotect(prot), plain);
  EXPECT_EQ(ReadFile(prot + ".dec"), plain);  // the debug round trip
  EXPECT_EQ(FileMode(prot + ".dec"), 0600u);

  // Without --output, "decrypt" writes beside the protected file with ".dec" added. With --output,
  // it writes to that path, owner-only.
  r = Engine({"--efsproc", "--input", prot, "--option", "decrypt"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(prot + ".dec"), plain);
  r = Engine({"--efsproc", "--input", prot, "--output", dir_.file("out"), "--option", "decrypt"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(dir_.file("out")), plain);
  EXPECT_EQ(FileMode(dir_.file("out")), 0600u);
  // Nothing plain leaked into the output or the log.
  EXPECT_EQ(r.output.find("qvl log :"), std::string::npos) << r.output;
}

TEST_F(EfuseProtection, TwoProtectionsDifferAndBothRestoreThePattern) {
  const std::string plain = enginetest::RandomBytes(512, 8);
  uint8_t a[1024], b[1024], back[512];
  qvl::RsaContext key;
  // The context loaded here is used both to protect and to unprotect, so the round trip below
  // needs no file.
  ASSERT_EQ(qvl_rd_load_key_internal(&key.ctx), 0);
  EXPECT_EQ(g_nMX_RSA_keyFormat, 0);  // the private operation takes the CRT path
  ASSERT_EQ(qvl_efuse_protect(&key.ctx, reinterpret_cast<const uint8_t*>(plain.data()), a), 0);
  ASSERT_EQ(qvl_efuse_protect(&key.ctx, reinterpret_cast<const uint8_t*>(plain.data()), b), 0);
  EXPECT_NE(std::memcmp(a, b, 1024), 0);
  EXPECT_NE(std::memcmp(a + 512, b + 512, 512), 0);  // a fresh AES key and IV each time
  // Each buffer must come back through both qvl_efuse_unprotect and the Python reader. The same
  // path "x" is reused for both buffers.
  for (const uint8_t* p : {a, b}) {
    ASSERT_EQ(qvl_efuse_unprotect(&key.ctx, p, back), 0);
    EXPECT_EQ(std::memcmp(back, plain.data(), 512), 0);
    const std::string path = dir_.file("x");
    WriteFile(path, std::string(reinterpret_cast<const char*>(p), 1024));
    EXPECT_EQ(Unprotect(path), plain);
  }
}

// status_zero is 1 only for 1024 bytes. Every other size, including 0, 511 and 1025, must fail. No
// case writes any file: a 1024-byte file without "decrypt" succeeds, but is left as it is.
TEST_F(EfuseProtection, OnlyPlainAndProtectedSizesAreTaken) {
  struct Case {
    size_t size;
    int status_zero;
  } cases[] = {{0, 0}, {1, 0}, {511, 0}, {513, 0}, {700, 0}, {1023, 0}, {1025, 0}, {1024, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TempDir dir;
    WriteFile(dir.file("in"), enginetest::RandomBytes(c.size, 3));
    auto r = Engine({"--efsproc", "--input", dir.file("in")});
    EXPECT_EQ(r.status == 0, c.status_zero == 1) << r.output;
    // A 1024-byte file without "decrypt" is already protected: nothing written.
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"in"});
  }
  // A missing input must fail too.
  auto r = Engine({"--efsproc", "--input", dir_.file("missing")});
  EXPECT_NE(r.status, 0);
}

TEST_F(EfuseProtection, UnprotectRefusesWhatThisKeyDidNotProtect) {
  // Protected with another key, a damaged payload, a plain pattern padded to
  // the protected size: each fails at the block or digest check and leaves
  // no output.
  const std::string plain = enginetest::RandomBytes(512, 9);
  WriteFile(dir_.file("p"), plain);
  ASSERT_EQ(Engine({"--efsproc", "--input", dir_.file("p")}).status, 0);
  std::string good = ReadFile(dir_.file("p.efuse"));

  TempDir other_dir;
  // other is a second 2048-bit key. The file protected under it is built inside the inner block,
  // while other_scope is in force.
  TestKey other = enginetest::NedKey(OpensslKey::Get(2048, 3), other_dir, "other");
  std::string foreign;
  {
    ProtectionKeyScope other_scope(other.ned);
    ASSERT_EQ(Engine({"--efsproc", "--input", dir_.file("p"), "--output", dir_.file("f")}).status, 0);
    foreign = ReadFile(dir_.file("f"));
  }
  // back_scope makes key_ the protection key again for the decrypt runs below.
  ProtectionKeyScope back_scope(key_.ned);
  std::string damaged = good;
  // Offset 700 lies in the second 512-byte half of the protected file.
  damaged[700] ^= 1;
  // The padded plain pattern is exactly 1024 bytes, so it passes the size check and must be
  // refused by a later check.
  const std::string cases[] = {foreign, damaged, plain + std::string(512, '\0')};
  for (const std::string& data : cases) {
    TempDir dir;
    WriteFile(dir.file("in"), data);
    auto r = Engine({"--efsproc", "--input", dir.file("in"), "--option", "decrypt"});
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"in"});
  }
}

// Four keys that cannot be used: a missing path, a text key file, a 1024-bit key and a ".nex" key
// file. The two key files are made by keyfile_fixture.py from a 2048-bit PEM.
TEST_F(EfuseProtection, AMissingOrUnusableKeyIsAClearFailure) {
  TempDir dir;
  WriteFile(dir.file("p"), enginetest::RandomBytes(512, 4));
  const std::string nex = dir.file("key.nex");
  ASSERT_EQ(Tool({enginetest::kPython, TestScript("keyfile_fixture.py"), "nex", OpensslKey::Get(2048).pem(), nex}).status, 0);
  const std::string small = enginetest::NedKey(OpensslKey::Get(1024), dir, "small").ned;
  const std::string txt = dir.file("key.txt");
  ASSERT_EQ(Tool({enginetest::kPython, TestScript("keyfile_fixture.py"), "txt", OpensslKey::Get(2048).pem(), txt}).status, 0);
  struct Case {
    std::string key;
    const char* says;
  } cases[] = {{dir.file("none.k2a"), "not found"},
               {txt, "is no 4680-byte RSA key file"},
               {small, "is no 2048-bit key"},
               {nex, "has no working private key"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    ProtectionKeyScope scope(c.key);
    auto r = Engine({"--efsproc", "--input", dir.file("p"), "--output", dir.file("out")});
    EXPECT_NE(r.status, 0);
    // The message must name the key path in brackets, followed by the reason, so a user can tell
    // which key file failed and why.
    EXPECT_NE(r.output.find(std::string("efuse protection key [") + c.key + "] " + c.says), std::string::npos)
        << r.output;
    EXPECT_FALSE(FileExists(dir.file("out")));
  }
}

TEST(EfuseProtectionKey, DefaultsToTheFileBesideTheEngine) {
  // unsetenv and setenv are POSIX calls. The test clears the variable again at the end, so later
  // tests in the same process see no override.
  unsetenv(kEfuseKeyEnv);
  const std::string path = qvl_efuse_key_path();
  const std::string suffix = std::string("/") + kEfuseKeyFileName;
  ASSERT_GT(path.size(), suffix.size());
  // With no override, the default path ends in "/" followed by kEfuseKeyFileName.
  EXPECT_EQ(path.substr(path.size() - suffix.size()), suffix);
  setenv(kEfuseKeyEnv, "", 1);  // empty counts as not set
  EXPECT_EQ(qvl_efuse_key_path(), path);
  unsetenv(kEfuseKeyEnv);
}

}  // namespace
