// keybnd / keybnd3 and the package check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "crypto_tools.h"
#include "key_bind.h"
#include "key_package.h"
#include "test_tools.h"

using enginetest::Engine;
using enginetest::ListDir;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// A root key, a user key and the keymax that lists the user key, in `dir`.
struct Keyset {
  // Paths inside the test folder of the two key files and the signed keymax.
  std::string root, user, keymax;
  Keyset(const TempDir& dir, int bits) {
    root = enginetest::FixtureKeyIn(dir, "root.k2a", bits, "ned");
    // The exponent 3 makes the user key a different key from the root key of the same size.
    user = enginetest::FixtureKeyIn(dir, "user.k2a", bits, "ned", 3);
    keymax = dir.file("km.sig");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a constructor.
    auto r = Engine({"--keysig", "--rkey1", root, "--ukey1", user, "--skey", root, "--output", keymax});
    EXPECT_EQ(r.status, 0) << r.output;
  }
};

}  // namespace

// The package is the 4680-byte user key, then the 2264-byte keymax, then the 32-byte AES key: 4680
// + 2264 = 6944 is where the key starts, and 6944 + 32 = 6976 is the whole size. The file must be
// readable by its owner only, and qvl_key_blob_check must accept it.
TEST(Keybnd, PackageLayoutForEveryKeySize) {
  for (int bits : {1024, 2048, 4096}) {
    SCOPED_TRACE(bits);
    TempDir dir;
    Keyset ks(dir, bits);
    const std::string aes = enginetest::RandomBytes(32, 9);
    WriteFile(dir.file("k.aes"), aes);
    auto r = Engine({"--keybnd", "--ukey", ks.user, "--rootkeymax", ks.keymax, "--aeskey", dir.file("k.aes"),
                     "--output", dir.file("user.pkg")});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string pkg = ReadFile(dir.file("user.pkg"));
    ASSERT_EQ(pkg.size(), 6976u);
    EXPECT_TRUE(pkg.substr(0, 4680) == ReadFile(ks.user));
    EXPECT_TRUE(pkg.substr(4680, 2264) == ReadFile(ks.keymax));
    EXPECT_EQ(pkg.substr(6944), aes);
    struct stat st;
    ASSERT_EQ(stat(dir.file("user.pkg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(qvl_key_blob_check(dir.file("user.pkg"), "", true), 0);
  }
}

TEST(Keybnd, GeneratedKeyAndDefaultName) {
  TempDir dir;
  Keyset ks(dir, 2048);
  // The graphical tool passes an empty --aeskey when no key file is chosen.
  auto r = Engine({"--keybnd3", "--ukey", "user.k2a", "--rootkeymax", "km.sig", "--aeskey", ""}, dir.path());
  ASSERT_EQ(r.status, 0) << r.output;
  std::string name;
  for (const auto& n : ListDir(dir.path()))
    if (n.rfind("user.k2a-km.sig-", 0) == 0) name = n;
  // With no --output, the name is the user key name, the keymax name and a two-part tag; only its
  // length is fixed here.
  ASSERT_EQ(name.size(), std::string("user.k2a-km.sig-XX-YY.key").size()) << name;
  const std::string pkg = ReadFile(dir.file(name));
  ASSERT_EQ(pkg.size(), 6976u);
  char key_tag[8];
  // Hex of the first two AES key bytes in the same XX-YY shape, for example "3F-A0", compared with
  // the tag at position 16, just after "user.k2a-km.sig-".
  snprintf(key_tag, sizeof key_tag, "%02X-%02X", static_cast<unsigned char>(pkg[6944]),
           static_cast<unsigned char>(pkg[6945]));
  EXPECT_NE(name.substr(16, 5), key_tag) << "the name must not carry key bytes";
  // The generated key must not be all zeros.
  EXPECT_NE(pkg.substr(6944), std::string(32, '\0'));

  // Two runs draw two keys.
  ASSERT_EQ(Engine({"--keybnd", "--ukey", ks.user, "--rootkeymax", ks.keymax, "--output", dir.file("b.pkg")}).status, 0);
  // A second run without --aeskey must draw a different key.
  EXPECT_NE(ReadFile(dir.file("b.pkg")).substr(6944), pkg.substr(6944));
}

// Both --aeskey and --ukey accept a whole package in place of a plain file: only its AES key or
// its first 4680 bytes are used.
TEST(Keybnd, KeySourcesAndUserKeyForms) {
  TempDir dir;
  Keyset ks(dir, 2048);
  ASSERT_EQ(Engine({"--keybnd", "--ukey", ks.user, "--rootkeymax", ks.keymax, "--output", dir.file("a.pkg")}).status, 0);
  const std::string a = ReadFile(dir.file("a.pkg"));
  // A package as the AES key source hands on its AES key.
  ASSERT_EQ(Engine({"--keybnd", "--ukey", ks.user, "--rootkeymax", ks.keymax, "--aeskey", dir.file("a.pkg"),
                    "--output", dir.file("b.pkg")})
                .status,
            0);
  EXPECT_EQ(ReadFile(dir.file("b.pkg")).substr(6944), a.substr(6944));
  // A package as the user key: its user key (first 4680 bytes) goes in.
  ASSERT_EQ(Engine({"--keybnd", "--ukey", dir.file("a.pkg"), "--rootkeymax", ks.keymax, "--output", dir.file("c.pkg")})
                .status,
            0);
  const std::string c = ReadFile(dir.file("c.pkg"));
  ASSERT_EQ(c.size(), 6976u);
  EXPECT_TRUE(c.substr(0, 4680) == a.substr(0, 4680));
  // A three-record user key is padded with zeros to 4680 bytes.
  const std::string three = enginetest::FixtureKeyIn(dir, "user.k3", 2048, "three1696", 3);
  ASSERT_EQ(Engine({"--keybnd", "--ukey", three, "--rootkeymax", ks.keymax, "--output", dir.file("d.pkg")}).status, 0);
  const std::string d = ReadFile(dir.file("d.pkg"));
  ASSERT_EQ(d.size(), 6976u);
  EXPECT_TRUE(d.substr(0, 1696) == ReadFile(three));
  // The 1696-byte key is followed by 4680 - 1696 = 2984 zero bytes, so the keymax still starts at
  // 4680.
  EXPECT_EQ(d.substr(1696, 4680 - 1696), std::string(4680 - 1696, '\0'));
  EXPECT_EQ(qvl_key_blob_check(dir.file("d.pkg"), "", true), 0);
}

TEST(Keybnd, RefusalsLeaveNoOutput) {
  TempDir dir;
  Keyset ks(dir, 2048);
  WriteFile(dir.file("k33"), enginetest::RandomBytes(33, 1));
  // The last 416 bytes of the keymax, from offset 1848, hold only its two 208-byte matrices, the
  // "matrix pair" case.
  WriteFile(dir.file("pair"), ReadFile(ks.keymax).substr(2264 - 416));
  const std::string out = dir.file("out.pkg");
  const std::string user_bytes = ReadFile(ks.user);
  // Taken after all inputs are written, so any file a refused run leaves behind shows up as a
  // difference.
  const auto before = ListDir(dir.path());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"no ukey", {"--keybnd", "--rootkeymax", ks.keymax, "--output", out}, "qvl log: error! v3 Illegal input ukey"},
      {"no keymax", {"--keybnd", "--ukey", ks.user, "--output", out}, "qvl log: error! v3 Illegal input rootkeymax"},
      {"33-byte aeskey", {"--keybnd", "--ukey", ks.user, "--rootkeymax", ks.keymax, "--aeskey", dir.file("k33"), "--output", out},
       "is 33 bytes, not 32 or 6976"},
      // The package would hold a generated key, not the one the operator
      // burns into the efuses.
      {"aeskey names no file", {"--keybnd", "--ukey", ks.user, "--rootkeymax", ks.keymax, "--aeskey", dir.file("nope.aes"),
                                "--output", out}, "does not exist"},
      {"aeskey names no file, default name", {"--keybnd", "--ukey", ks.user, "--rootkeymax", ks.keymax, "--aeskey",
                                              dir.file("nope.aes")}, "does not exist"},
      {"root key as user key", {"--keybnd", "--ukey", ks.root, "--rootkeymax", ks.keymax, "--output", out}, nullptr},
      {"matrix pair instead of a keymax", {"--keybnd", "--ukey", ks.user, "--rootkeymax", dir.file("pair"), "--output", out},
       nullptr},
      {"output is the user key", {"--keybnd", "--ukey", ks.user, "--rootkeymax", ks.keymax, "--output", ks.user}, nullptr},
  };
  for (const auto& c : cases) {
    auto r = Engine(c.args);
    EXPECT_NE(r.status, 0) << c.what;
    // Every refusal must print "keybnd fail[", and a case that names a message must print that
    // too.
    EXPECT_NE(r.output.find("keybnd fail["), std::string::npos) << c.what << ": " << r.output;
    if (c.message) {
      EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
    }
  }
  // No refusal may write an output, and the one that named the user key as output must leave it
  // untouched.
  EXPECT_EQ(ListDir(dir.path()), before);
  EXPECT_EQ(ReadFile(ks.user), user_bytes);
}

// With true, a valid package passes; with false it returns kBlobCheckIsV3; a missing file gives
// kBlobCheckNoPackage; a keymax whose user matrix lists the root key gives kBlobCheckNoMatch; a
// package one byte short fails.
TEST(KeyBlobCheck, FormsAndSizes) {
  TempDir dir;
  Keyset ks(dir, 2048);
  ASSERT_EQ(Engine({"--keybnd", "--ukey", ks.user, "--rootkeymax", ks.keymax, "--output", dir.file("p")}).status, 0);
  const std::string pkg = ReadFile(dir.file("p"));
  const auto before = ListDir(dir.path());
  EXPECT_EQ(qvl_key_blob_check(dir.file("p"), "", true), 0);
  EXPECT_EQ(qvl_key_blob_check(dir.file("p"), "", false), kBlobCheckIsV3);
  EXPECT_EQ(qvl_key_blob_check(dir.file("missing"), "", true), kBlobCheckNoPackage);
  // A separate keymax whose user matrix names the root key instead.
  auto r = Engine({"--keysig", "--rkey1", ks.root, "--ukey1", ks.root, "--skey", ks.root, "--output", dir.file("km3")});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(qvl_key_blob_check(dir.file("p"), dir.file("km3"), true), kBlobCheckNoMatch);
  WriteFile(dir.file("short"), pkg.substr(0, 6975));
  EXPECT_NE(qvl_key_blob_check(dir.file("short"), "", true), 0);
  // The files this test added are removed, so a matching listing shows the checker itself left
  // nothing behind.
  remove(dir.file("km3").c_str());
  remove(dir.file("short").c_str());
  EXPECT_EQ(ListDir(dir.path()), before);  // no split files left behind
}
