// efsgen's pattern, decoded by the independent reader (python3 pow() over
// the pieces, `openssl enc -d`) and compared byte for byte with the pattern
// efuse_check.py builds from the package itself.
#include <gtest/gtest.h>

#include "efuse_gen.h"
#include "efuse_pattern.h"
#include "package_fixtures.h"

using enginetest::FileMode;
using enginetest::ListDir;
using enginetest::MakePackage;
using enginetest::NedKey;
using enginetest::OpensslKey;
using enginetest::ProtectionKeyScope;
using enginetest::TestKey;
using enginetest::TestPackage;
using enginetest::TestScript;
using enginetest::Tool;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Package checks handed to qvl_efuse_gen_run: AcceptPackage lets the loaded package through, and
// RefusePackage's 1 makes the run end with kGenPackageRefused, as the refusal case below expects.
int AcceptPackage(qvl::LoadedPackage*) { return 0; }
int RefusePackage(qvl::LoadedPackage*) { return 1; }

// Members are built in declaration order. dir_ comes first because every key and the package are
// written into it, and scope_ follows protection_ because it installs protection_.ned as the
// protection key that every run in these tests uses.
class EfuseGen : public ::testing::Test {
 protected:
  EfuseGen()
      : protection_(NedKey(OpensslKey::Get(2048), dir_, "protection")),
        scope_(protection_.ned),
        user_(NedKey(OpensslKey::Get(1024), dir_, "user")),
        root_(NedKey(OpensslKey::Get(2048, 3), dir_, "root")),
        pkg_(MakePackage(dir_, "p", user_, root_, enginetest::RandomBytes(32, 11))) {}

  // Runs the Python reader's "unprotect" with the protection key's PEM and writes the plain
  // pattern beside the input with ".py" appended. On failure it returns "", so the comparison that
  // follows fails as well instead of reading a file that was never written.
  std::string Decode(const std::string& path) {
    auto r = Tool({enginetest::kPython, TestScript("efuse_check.py"), "unprotect", protection_.pem, path, path + ".py"});
    EXPECT_EQ(r.status, 0) << r.output;
    return r.status == 0 ? ReadFile(path + ".py") : "";
  }
  // The reader's "expect" command and output path are put in front of the given source flags, so
  // {"--package", p} runs as python efuse_check.py expect <dir>/expected --package p. Each call
  // overwrites the same "expected" file, so read the result before calling again.
  std::string Expect(std::vector<std::string> sources) {
    const std::string out = dir_.file("expected");
    sources.insert(sources.begin(), {enginetest::kPython, TestScript("efuse_check.py"), "expect", out});
    auto r = Tool(sources);
    EXPECT_EQ(r.status, 0) << r.output;
    return r.status == 0 ? ReadFile(out) : "";
  }

  TempDir dir_;
  TestKey protection_;
  ProtectionKeyScope scope_;
  TestKey user_, root_;
  TestPackage pkg_;
};

// A package source with debug on gives a 1024-byte protected file, twice the 512-byte plain
// pattern, and a ".debug" plain copy. Both files must be owner-only.
TEST_F(EfuseGen, PackagePatternMatchesTheIndependentBuild) {
  EfsgenOptions o;
  o.qvluserkey = pkg_.path;
  o.debug = "enable";
  o.output = dir_.file("x");
  ASSERT_EQ(qvl_efuse_gen_run(o, AcceptPackage), 0);
  ASSERT_EQ(ReadFile(o.output).size(), 1024u);
  const std::string expected = Expect({"--package", pkg_.path});
  ASSERT_EQ(expected.size(), 512u);
  EXPECT_EQ(Decode(o.output), expected);
  EXPECT_EQ(ReadFile(o.output + ".debug"), expected);
  EXPECT_EQ(FileMode(o.output + ".debug"), 0600u);
  EXPECT_EQ(FileMode(o.output), 0600u);
  // Bits 0..5 of byte 160, AES key at 32, root-key hash at 320.
  EXPECT_EQ(static_cast<uint8_t>(expected[160]), 0x0F);
  // This compares everything from offset 6944 to the end with 32 bytes, so it holds only if the
  // package is exactly 6976 bytes long and ends in the AES key.
  EXPECT_EQ(expected.substr(32, 32), ReadFile(pkg_.path).substr(6944));
}

// The option braces follow the field order the cases use: package, keymax, AES key, output, debug,
// m4. When no output is given, the pattern lands beside the first source with ".efuse" added.
TEST_F(EfuseGen, KeymaxSourcesAndTheM4Package) {
  // The m4 package passes user_ in both key positions, where the fixture's package uses user_ and
  // root_.
  const TestPackage m4 = MakePackage(dir_, "m4", user_, user_, enginetest::RandomBytes(32, 12));
  struct Case {
    const char* name;
    EfsgenOptions o;
    std::string output;  // where the pattern lands
    std::vector<std::string> expect;
  } cases[] = {
      {"keymax only", {"", pkg_.keymax, "", "", "", ""}, pkg_.keymax + ".efuse", {"--keymax", pkg_.keymax}},
      {"keymax and AES key",
       {"", pkg_.keymax, pkg_.aes, dir_.file("ka"), "", ""},
       dir_.file("ka"),
       {"--keymax", pkg_.keymax, "--aes", pkg_.aes}},
      // A package of another size is no package: the keymax is used.
      {"short package falls back",
       {pkg_.keymax + ".efuse", pkg_.keymax, "", dir_.file("fb"), "", ""},
       dir_.file("fb"),
       {"--keymax", pkg_.keymax}},
      {"m4 package",
       {pkg_.path, "", "", "", "", m4.path},
       pkg_.path + ".efuse",
       {"--package", pkg_.path, "--m4", m4.path}},
  };
  // Cases run in order, and "short package falls back" reads keymax+".efuse", which the first case
  // writes. That file is 1024 bytes, not a package, so the keymax is used instead.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(qvl_efuse_gen_run(c.o, AcceptPackage), 0);
    EXPECT_EQ(Decode(c.output), Expect(c.expect));
  }
}

// Each refusal must return its own code and leave the scratch directory holding only its four
// inputs. The inputs are a 33-byte AES key (one byte over 32), a 2263-byte keymax, and a keymax
// with the byte at 1848 changed.
TEST_F(EfuseGen, RefusalsLeaveNothingBehind) {
  TempDir dir;
  const std::string keymax = dir.file("k"), aes33 = dir.file("a33"), small = dir.file("small");
  WriteFile(keymax, ReadFile(pkg_.keymax));
  WriteFile(aes33, std::string(33, 'a'));
  WriteFile(small, std::string(2263, 'k'));
  std::string bad = ReadFile(pkg_.keymax);
  bad[1848] = '!';
  WriteFile(dir.file("bad"), bad);
  const std::string out = dir.file("out");
  struct Case {
    const char* name;
    EfsgenOptions o;
    EfusePackageCheck check;
    int code;
  } cases[] = {
      {"no source", {"", "", "", out, "enable", ""}, AcceptPackage, kGenNoKeySource},
      {"given but missing AES key", {"", keymax, dir.file("none"), out, "", ""}, AcceptPackage, kGenAesKeyMissing},
      {"given but missing m4", {pkg_.path, "", "", out, "", dir.file("none")}, AcceptPackage, kGenM4Missing},
      {"AES key of 33 bytes", {"", keymax, aes33, out, "", ""}, AcceptPackage, kGenBadAesKeySize},
      {"keymax of 2263 bytes", {"", small, "", out, "", ""}, AcceptPackage, kGenBadKeymaxSize},
      {"damaged root matrix", {"", dir.file("bad"), "", out, "enable", ""}, AcceptPackage, kGenBadKeymax},
      {"package refused", {pkg_.path, "", "", out, "enable", ""}, RefusePackage, kGenPackageRefused},
      {"m4 not a package", {pkg_.path, "", "", out, "", keymax}, AcceptPackage, kGenBadM4Size},
      {"output over the keymax", {"", keymax, "", keymax, "", ""}, AcceptPackage, kGenOutputIsInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qvl_efuse_gen_run(c.o, c.check), c.code);
    // The directory is checked after every case, so a partial output or a ".debug" copy left by
    // any refusal shows up at once.
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"a33", "bad", "k", "small"}));
  }
  // "output over the keymax" named the keymax as its output. Its bytes must still match the
  // package's keymax.
  EXPECT_EQ(ReadFile(keymax), ReadFile(pkg_.keymax));
  // No protection key: nothing is written, not even the plain copy.
  ProtectionKeyScope none(dir.file("no.k2a"));
  EfsgenOptions o{pkg_.path, "", "", out, "enable", ""};
  EXPECT_EQ(qvl_efuse_gen_run(o, AcceptPackage), kEfuseKeyMissing);
  EXPECT_FALSE(FileExists(out));
  EXPECT_FALSE(FileExists(out + ".debug"));
}

// The command line the key binding page and the image workflow use.
TEST_F(EfuseGen, CommandLineOfTheWorkflowsAndItsPackageCheck) {
  // This is the form with an explicit --output, whose protected pattern must decode to the
  // package's expected pattern.
  auto r = enginetest::Engine({"--efsgen", "--qvluserkey", pkg_.path, "--output", dir_.file("SECURE_BOOT_SET")});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Decode(dir_.file("SECURE_BOOT_SET")), Expect({"--package", pkg_.path}));
  // --efsgen3 without --output writes to the package path plus ".efuse".
  r = enginetest::Engine({"--efsgen3", "--qvluserkey", pkg_.path});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Decode(pkg_.path + ".efuse"), Expect({"--package", pkg_.path}));

  // A package whose user key is not one of its keymax's user keys.
  TempDir dir;
  // root_ and user_ trade places here, so stray's keymax does not carry the fixture package's user
  // key.
  const TestPackage stray = MakePackage(dir, "stray", root_, user_, enginetest::RandomBytes(32, 13));
  // The file is built from the first 4680 bytes of pkg_, then stray's keymax, then pkg_'s AES key.
  // Every part has the right size, but the user key is not one of the keymax's user keys.
  std::string mixed = ReadFile(pkg_.path).substr(0, 4680) + ReadFile(stray.keymax) + ReadFile(pkg_.aes);
  WriteFile(dir.file("mixed.pkg"), mixed);
  r = enginetest::Engine({"--efsgen", "--qvluserkey", dir.file("mixed.pkg"), "--output", dir.file("out"), "--debug", "enable"});
  // The engine's own package check must refuse the file, and even with debug on, neither the
  // output nor the ".debug" copy may appear.
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_FALSE(FileExists(dir.file("out")));
  EXPECT_FALSE(FileExists(dir.file("out.debug")));
}

}  // namespace
