// upgsig: the appended trailer re-derived by python3 from the package's
// private key, and the check's answer to each kind of mismatch; efsgen on
// packages of every key length.
#include <gtest/gtest.h>
#include <unistd.h>

#include "package_fixtures.h"
#include "upgrade_signature.h"

using enginetest::Engine;
using enginetest::MakePackage;
using enginetest::NedKey;
using enginetest::OpensslKey;
using enginetest::TestKey;
using enginetest::TestPackage;
using enginetest::TestScript;
using enginetest::Tool;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Runs the engine's upgsig command on the image, with the package as its user key. An empty option
// leaves out --option, so the default append mode runs, while "chk" only verifies the trailer
// already there.
testsupport::RunResult Upgsig(const std::string& image, const std::string& package, const std::string& option = "") {
  std::vector<std::string> args = {"--upgsig", "--input", image, "--qvluserkey", package};
  if (!option.empty()) args.insert(args.end(), {"--option", option});
  return Engine(args);
}

// The python script gets the user key's PEM, the package and the signed file. Its exit status is
// the oracle: zero means the trailer it re-derives from the private key agrees with the one the
// engine appended.
testsupport::RunResult IndependentCheck(const TestPackage& p, const std::string& signed_file) {
  return Tool({enginetest::kPython, TestScript("upgsig_check.py"), p.user.pem, p.path, signed_file});
}

// Packages of each key length: the trailer re-derived, and efsgen's pattern
// of the same package decoded and compared (the keys are made once here).
TEST(UpgradeSignature, PackagesOfEveryKeyLengthSignAndGiveTheirEfusePattern) {
  TempDir dir;
  const TestKey root = NedKey(OpensslKey::Get(2048, 3), dir, "root");
  const TestKey protection = NedKey(OpensslKey::Get(2048), dir, "protection");
  // The scope object lives across the whole loop. Every package's efsgen pattern below is
  // therefore unprotected with the one protection.pem made here.
  enginetest::ProtectionKeyScope scope(protection.ned);
  for (int bits : {1024, 2048, 4096}) {
    SCOPED_TRACE(bits);
    const TestKey user = NedKey(OpensslKey::Get(bits), dir, "user" + std::to_string(bits));
    const TestPackage pkg = MakePackage(dir, "p" + std::to_string(bits), user, root, enginetest::RandomBytes(32, bits));
    const std::string image = dir.file("image" + std::to_string(bits));
    // The image holds 4112 bytes, a multiple of 16. The failed-append test shows that a size that
    // is no multiple of 16 is refused before anything is written.
    const std::string content = enginetest::RandomBytes(4096 + 16, 1);
    WriteFile(image, content);
    auto r = Upgsig(image, pkg.path);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("qvl log: upgrade signature pass!"), std::string::npos) << r.output;
    const std::string signed_image = ReadFile(image);
    // For 1024-, 2048- and 4096-bit user keys alike, the signed file grows by exactly 512 bytes.
    // The original content stays in front of the trailer byte for byte.
    ASSERT_EQ(signed_image.size(), content.size() + 512);
    EXPECT_EQ(signed_image.substr(0, content.size()), content);
    r = IndependentCheck(pkg, image);
    EXPECT_EQ(r.status, 0) << r.output;
    // Verify mode on the freshly signed image must pass and must print its own pass line. The
    // comparison that follows shows it left the file exactly as the append wrote it.
    r = Upgsig(image, pkg.path, "chk");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("qvl log: upgrade signature verify pass!"), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile(image), signed_image);

    const std::string efuse = dir.file("efuse" + std::to_string(bits));
    r = Engine({"--efsgen", "--qvluserkey", pkg.path, "--output", efuse});
    ASSERT_EQ(r.status, 0) << r.output;
    // The unprotect step takes the protection off efsgen's output with the protection key's PEM
    // and writes efuse.plain. The expect step builds efuse.want from the package alone. The two
    // must match byte for byte.
    r = Tool({enginetest::kPython, TestScript("efuse_check.py"), "unprotect", protection.pem, efuse, efuse + ".plain"});
    ASSERT_EQ(r.status, 0) << r.output;
    r = Tool({enginetest::kPython, TestScript("efuse_check.py"), "expect", efuse + ".want", "--package", pkg.path});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ReadFile(efuse + ".plain"), ReadFile(efuse + ".want"));
  }
}

TEST(UpgradeSignature, ASecondTrailerCoversTheFirst) {
  TempDir dir;
  const TestKey user = NedKey(OpensslKey::Get(2048), dir, "user");
  const TestPackage pkg = MakePackage(dir, "p", user, NedKey(OpensslKey::Get(2048, 3), dir, "root"),
                                      enginetest::RandomBytes(32, 5));
  WriteFile(dir.file("img"), std::string(1024, 'x'));
  ASSERT_EQ(Upgsig(dir.file("img"), pkg.path).status, 0);
  ASSERT_EQ(Upgsig(dir.file("img"), pkg.path).status, 0);
  // Two appends to a 1024-byte image give 1024 + 512 + 512 = 2048 bytes. Both the independent
  // check and chk then pass, so they read the outer trailer over everything before it.
  EXPECT_EQ(ReadFile(dir.file("img")).size(), 2048u);
  EXPECT_EQ(IndependentCheck(pkg, dir.file("img")).status, 0);
  EXPECT_EQ(Upgsig(dir.file("img"), pkg.path, "chk").status, 0);
}

TEST(UpgradeSignature, CheckNamesEachMismatchAndLeavesTheFileAlone) {
  TempDir dir;
  const TestKey user = NedKey(OpensslKey::Get(2048), dir, "user");
  const TestKey root = NedKey(OpensslKey::Get(2048, 3), dir, "root");
  const TestKey other_user = NedKey(OpensslKey::Get(1024), dir, "other_user");
  const std::string aes = enginetest::RandomBytes(32, 6);
  const TestPackage pkg = MakePackage(dir, "p", user, root, aes);
  // Same user key and keymax, other AES key; same user key, other root key.
  const TestPackage other_aes = MakePackage(dir, "aes", user, root, enginetest::RandomBytes(32, 7));
  // The root key is replaced by the user key here, so this package differs from pkg only in its
  // keymax. The next package differs only in its user key, which is also shorter, 1024 bits
  // instead of 2048.
  const TestPackage other_keymax = MakePackage(dir, "kmx", user, user, aes);
  const TestPackage other_key = MakePackage(dir, "key", other_user, root, aes);
  const std::string short_package = dir.file("short.pkg");
  // This is a prefix of the real package cut to 6975 bytes. The expected message names this file
  // as having an illegal size.
  WriteFile(short_package, ReadFile(pkg.path).substr(0, 6975));

  const std::string content = enginetest::RandomBytes(2048, 2);
  WriteFile(dir.file("good"), content);
  ASSERT_EQ(Upgsig(dir.file("good"), pkg.path).status, 0);
  std::string flipped = ReadFile(dir.file("good"));
  // Flipping bit 0x40 of byte 100 changes the signed content and leaves the trailer alone. The
  // trailer starts at byte 2048.
  flipped[100] ^= 0x40;

  struct Case {
    const char* name;
    std::string data;
    std::string package;
    std::string says;
  } cases[] = {
      {"content byte", flipped, pkg.path, "qvl log: IMG corrupt!"},
      {"other AES key", ReadFile(dir.file("good")), other_aes.path, "qvl log: AES key corrupt!"},
      {"other keymax", ReadFile(dir.file("good")), other_keymax.path, "qvl log: RSA root key corrupt!"},
      {"other user key", ReadFile(dir.file("good")), other_key.path, " corrupt!"},
      {"short file", content.substr(0, 256), pkg.path, "qvl log: upgrade signature verify fail!"},
      {"empty file", "", pkg.path, "qvl log: upgrade signature verify fail!"},
      {"package of 6975 bytes", ReadFile(dir.file("good")), short_package,
       "qvl log: error! Illegal file size [" + short_package + "] "},
  };
  // Every case is written to one path and run in chk mode. Each must fail, print its own message
  // and the general verify-fail line, and leave the file exactly as written. The 256-byte and
  // empty files are shorter than one 512-byte trailer. The other-user-key case only requires "
  // corrupt!", not which part is named.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("case");
    WriteFile(path, c.data);
    auto r = Upgsig(path, c.package, "chk");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("qvl log: upgrade signature verify fail!"), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile(path), c.data);
  }
}

TEST(UpgradeSignature, AFailedAppendLeavesTheImageUnchanged) {
  TempDir dir;
  const TestKey user = NedKey(OpensslKey::Get(2048), dir, "user");
  const TestKey root = NedKey(OpensslKey::Get(2048, 3), dir, "root");
  const TestPackage pkg = MakePackage(dir, "p", user, root, enginetest::RandomBytes(32, 8));
  // A package whose user key holds only its public half (its private record
  // is random) and a keymax whose root matrix is damaged.
  std::string no_private = ReadFile(pkg.path);
  // Bytes 1104 to 1359 are overwritten with the low byte of their own offset. The damaged package
  // is therefore the same on every run.
  for (size_t i = 1104; i < 1104 + 256; ++i) no_private[i] = static_cast<char>(i);
  WriteFile(dir.file("noprv.pkg"), no_private);
  std::string bad_matrix = ReadFile(pkg.path);
  // One byte at offset 6528 becomes 'X'. The package keeps its size, so a refusal cannot come from
  // the size check.
  bad_matrix[4680 + 1848] = 'X';
  WriteFile(dir.file("badkmx.pkg"), bad_matrix);

  struct Case {
    const char* name;
    size_t size;
    std::string package;
    const char* says;
  } cases[] = {
      {"size no multiple of 16", 1000, pkg.path, "Illegal file size"},
      {"missing package", 1024, dir.file("none.pkg"), "qvl log: error! Illegal [qvluserkey]"},
      {"no private key", 1024, dir.file("noprv.pkg"), "signature fail!"},
      {"damaged root matrix", 1024, dir.file("badkmx.pkg"), "signature fail!"},
  };
  // Each case writes fresh content of its size and runs the default append. 1000 bytes is 62 * 16
  // + 8, so it is no multiple of 16. After every refusal the image must still hold exactly that
  // content, with no partial trailer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = dir.file("img"), content = enginetest::RandomBytes(c.size, 9);
    WriteFile(image, content);
    auto r = Upgsig(image, c.package);
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile(image), content);
  }
  // Without --input, append mode exits nonzero and prints the general upgrade-signature-fail line.
  auto r = Engine({"--upgsig", "--qvluserkey", pkg.path});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("qvl log: upgrade signature fail!"), std::string::npos) << r.output;
}

// Appending to the package itself would destroy it: every way of naming it
// as the image is refused in both modes and leaves it byte for byte.
TEST(UpgradeSignature, TheKeyPackageIsNeverTakenAsTheImage) {
  TempDir dir;
  const TestPackage pkg = MakePackage(dir, "p", NedKey(OpensslKey::Get(1024), dir, "user"),
                                      NedKey(OpensslKey::Get(1024, 3), dir, "root"), enginetest::RandomBytes(32, 10));
  const std::string bytes = ReadFile(pkg.path);
  ASSERT_EQ(symlink(pkg.path.c_str(), dir.file("sym.pkg").c_str()), 0);
  ASSERT_EQ(link(pkg.path.c_str(), dir.file("hard.pkg").c_str()), 0);
  // These four names all reach the package's inode: its path, a symbolic link, a hard link and a
  // path through "/./". Each is refused in both modes with status kUpgImageIsPackage, and the
  // message repeats the name as given.
  const std::string names[] = {pkg.path, dir.file("sym.pkg"), dir.file("hard.pkg"), dir.path() + "/./p.pkg"};
  for (const std::string& image : names) {
    for (const char* option : {"", "chk"}) {
      SCOPED_TRACE(image + " " + option);
      auto r = Upgsig(image, pkg.path, option);
      EXPECT_EQ(r.status, kUpgImageIsPackage) << r.output;
      EXPECT_NE(r.output.find("qvl log: error! The image [" + image + "] is the key package [" + pkg.path + "]"),
                std::string::npos)
          << r.output;
      // The package's bytes are compared after each refused run, so any write before the refusal
      // would show here.
      EXPECT_EQ(ReadFile(pkg.path), bytes);
    }
  }
  // The package may still sign another file named through the same folder.
  WriteFile(dir.file("img"), std::string(1024, 'y'));
  // Naming the package through the symlink still signs a different image. The refusal rests on the
  // image and the package being one file, not on the way the package is named.
  EXPECT_EQ(Upgsig(dir.file("img"), dir.file("sym.pkg")).status, 0);
}

}  // namespace
