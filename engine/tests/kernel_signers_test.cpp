// bl3sig, bl3sig3, the v2 BL3x signer, imgsig and binsig: outputs decrypted
// and verified by signer_check.py (python's pow, openssl enc -d, openssl
// dgst -verify, the lz4 tool), refusals leave nothing behind.
#include <gtest/gtest.h>

#include "bl3x_sig.h"
#include "encrypted_payload.h"
#include "signer_fixtures.h"

using enginetest::Engine;
using enginetest::ListDir;
using enginetest::Package;
using enginetest::RandomBytes;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// An input that begins with an ImageInfoHeader in its 512-byte area.
std::string WithImageInfo(const std::string& body) {
  // Random bytes fill the 512-byte area; only its first four are replaced by the magic before the
  // body is appended.
  std::string area = RandomBytes(512, 99);
  const char magic[4] = {'\x65', '\x87', '\x34', '\x12'};
  area.replace(0, 4, magic, 4);
  return area + body;
}

// The ID the checker expects for bl31, shared by the bl3sig and bl3sig3 cases below.
const char* const kBl31Id = "47d4086d4cfe98469b952950cbbd5a00";

}  // namespace

// Without a key option bl3sig writes input + ".pkg". Each output's size is checked here, and its
// bytes are compared with a reference the bl3ref check writes to out + ".ref".
TEST(Bl3Sig, UnsignedPackagesMatchTheLayout) {
  TempDir dir;
  const std::pair<std::string, size_t> cases[] = {
      {RandomBytes(1, 1), 1168 + 1024},               // P = 368
      {RandomBytes(5000, 2), 1168 + 6144},           // header and payload: 12 sectors
      {WithImageInfo(RandomBytes(3000, 3)), 256 + 1168 + 4096},
  };
  // The batch collects the reference runs and executes them in one Run after every package exists.
  enginetest::CheckBatch refs;
  std::vector<std::string> outs;
  for (const auto& c : cases) {
    // Inputs are numbered by the count of outputs so far, giving each case its own file.
    const std::string in = dir.file("bl33-" + std::to_string(outs.size())), out = in + ".pkg";
    WriteFile(in, c.first);
    auto r = Engine({"--bl3sig", "--input", in});  // no key option: unsigned
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ReadFile(out).size(), c.second);
    refs.Add({"bl3ref", in, out + ".ref"});
    outs.push_back(out);
  }
  auto ref = refs.Run();
  ASSERT_EQ(ref.status, 0) << ref.output;
  // cmp exits with 0 only when the two files are byte-identical.
  for (const auto& out : outs) EXPECT_EQ(enginetest::Tool({"cmp", out + ".ref", out}).status, 0) << out;
}

// Each type is signed with a package of the listed key size. The check line pairs the .sig with
// its input, package, public key and expected ID, and lz4 cases also ask for decompression.
TEST(Bl3Sig, SignedPackagesDecryptAndVerify) {
  struct Case {
    const char* type;
    const char* id;
    bool info;
    bool lz4;
    int bits;
  } cases[] = {
      {"bl30", "9766fd3d89bee849ae5d78a140608213", false, false, 1024},
      {"bl301", "ddccbbaacdabefefabcd12345678abcd", true, false, 2048},
      {"bl31", kBl31Id, false, true, 2048},
      {"bl32", "05d0e18953dc13478d2b500a4b7a3e38", true, true, 4096},
      {"bl33", "d6d0eea7fcead54b97829934f234b6e4", false, false, 2048},
  };
  TempDir dir;
  // 20000 repeated bytes give lz4 something to shrink, and 3000 random bytes follow.
  std::string body(20000, 'a');
  body += RandomBytes(3000, 4);
  enginetest::CheckBatch checks;
  for (const Case& c : cases) {
    const auto& pkg = Package(c.bits);
    const std::string in = dir.file(std::string(c.type) + ".bin");
    WriteFile(in, c.info ? WithImageInfo(body) : body);
    // --qvluserkey names the package that both signs and supplies the AES key.
    std::vector<std::string> args = {"--bl3sig", "--input", in, "--qvluserkey", pkg.path, "--type", c.type};
    if (c.lz4) args.insert(args.end(), {"--compress", "lz4"});
    auto r = Engine(args);
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<std::string> check = {"bl3", in + ".sig", in, pkg.path, pkg.pub, c.id};
    if (c.lz4) check.push_back("lz4");
    checks.Add(check);
  }
  // bl3sig3 never compresses: its payload is the input as it is.
  const auto& pkg = Package(2048);
  WriteFile(dir.file("in.bin"), body);
  // lz4 is requested here too, yet the check for this run carries no "lz4" argument.
  auto r = Engine({"--bl3sig3", "--input", dir.file("in.bin"), "--userkey", pkg.path, "--type", "bl31", "--compress",
                   "lz4"});
  ASSERT_EQ(r.status, 0) << r.output;
  checks.Add({"bl3", dir.file("in.bin.sig"), dir.file("in.bin"), pkg.path, pkg.pub, kBl31Id});
  auto v = checks.Run();
  EXPECT_EQ(v.status, 0) << v.output;
}

// With a key package, both a missing --type and the unknown "bl34" fail. bl3sig3 on a missing
// input fails as well, and no run may add a file to dir.
TEST(Bl3Sig, SignedModeWantsAKnownType) {
  const auto& pkg = Package(2048);
  TempDir dir;
  WriteFile(dir.file("in.bin"), RandomBytes(100, 5));
  const auto before = ListDir(dir.path());
  for (const char* type : {"", "bl34"}) {
    std::vector<std::string> args = {"--bl3sig", "--input", dir.file("in.bin"), "--qvluserkey", pkg.path};
    if (*type) args.insert(args.end(), {"--type", type});
    auto r = Engine(args);
    EXPECT_NE(r.status, 0) << type;
  }
  EXPECT_NE(Engine({"--bl3sig3", "--input", dir.file("missing"), "--type", "bl31"}).status, 0);
  EXPECT_EQ(ListDir(dir.path()), before);
}

// The file that signs also gives the AES key; a bare key file ends in its
// random trailer, which no device would decrypt with: refused, named.
TEST(Bl3Sig, OnlyAKeyPackageGivesTheAesKey) {
  // The key file is the package cut after 4680 bytes, so it can be named as a key but must be
  // refused for carrying no AES key.
  const auto& pkg = Package(2048);
  TempDir dir;
  WriteFile(dir.file("in.bin"), RandomBytes(100, 6));
  WriteFile(dir.file("user.k2a"), ReadFile(pkg.path).substr(0, 4680));
  const std::string key = dir.file("user.k2a");
  const auto before = ListDir(dir.path());
  const std::vector<std::vector<std::string>> cases = {
      {"--bl3sig", "--userkey", key},
      {"--bl3sig3", "--userkey", key},
      {"--bl3sig", "--qvluserkey", key},
      {"--bl3sig", "--qvluserkey", pkg.path, "--userkey", key},  // the userkey file signs
  };
  // args is a per-case copy, so the shared input and type options can be inserted right after the
  // command name.
  for (std::vector<std::string> args : cases) {
    args.insert(args.begin() + 1, {"--input", dir.file("in.bin"), "--type", "bl31"});
    auto r = Engine(args);
    // Every form must fail with kBl3NoAesKey and name the cut file, even when a full package is
    // also given through --qvluserkey.
    EXPECT_EQ(r.status, kBl3NoAesKey) << args[0] << ": " << r.output;
    EXPECT_NE(r.output.find("qvl log: error! [" + key + "] carries no AES key"), std::string::npos) << r.output;
  }
  EXPECT_EQ(ListDir(dir.path()), before);
}

// A key option naming a file that is not there is refused by name: the run
// must not fall back to an unsigned package under a signed name.
TEST(Bl3Sig, NamedKeyFileMustExist) {
  const auto& pkg = Package(2048);
  TempDir dir;
  WriteFile(dir.file("in.bin"), RandomBytes(100, 7));
  const std::string gone = dir.file("gone.pkg");
  // in.bin is a regular file, so no path beneath it can exist.
  const std::string under_file = dir.file("in.bin") + "/k.pkg";
  const auto before = ListDir(dir.path());
  struct Case {
    std::vector<std::string> args;
    std::string named;  // the file the message must name
  } cases[] = {
      {{"--bl3sig", "--qvluserkey", gone}, gone},
      {{"--bl3sig3", "--qvluserkey", gone}, gone},
      {{"--bl3sig", "--userkey", gone}, gone},
      {{"--bl3sig", "--qvluserkey", pkg.path, "--userkey", gone}, gone},
      {{"--bl3sig", "--userkey", pkg.path, "--qvluserkey", under_file}, under_file},
  };
  // Each case must fail with kBl3KeyMissing and name its own missing file, also when the other key
  // option names a valid package.
  for (Case& c : cases) {
    c.args.insert(c.args.begin() + 1, {"--input", dir.file("in.bin"), "--type", "bl31"});
    auto r = Engine(c.args);
    EXPECT_EQ(r.status, kBl3KeyMissing) << c.args[0] << ": " << r.output;
    EXPECT_NE(r.output.find("qvl log: error! --"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("[" + c.named + "] does not exist"), std::string::npos) << r.output;
  }
  EXPECT_EQ(ListDir(dir.path()), before);
}

// A 3000-byte part is encrypted once with qvl_bl3_enc_file and then signed twenty times with the
// same 1024-bit package. The checker gets all twenty signatures in one call.
TEST(V2Signer, TwentyRunsWithA1024BitKeyAllInvert) {
  const auto& pkg = Package(1024);
  TempDir dir;
  WriteFile(dir.file("part.bin"), RandomBytes(3000, 6));
  // Only the input and output fields are set; the other fields are empty strings.
  ASSERT_EQ(qvl_bl3_enc_file({dir.file("part.bin"), "", dir.file("part.enc"), "", ""}), 0);
  std::vector<std::string> check = {"v2", pkg.path, dir.file("part.enc")};
  for (int i = 0; i < 20; ++i) {
    const std::string out = dir.file("part.sig" + std::to_string(i));
    // Each run writes its own signature file, and each one is appended to the single checker call.
    ASSERT_EQ(qvl_bl3_sig_file({dir.file("part.enc"), pkg.path, "", out}), 0) << i;
    check.push_back(out);
  }
  auto v = enginetest::SignerCheck(check);
  EXPECT_EQ(v.status, 0) << v.output;
  // A file that is no EncryptedPayload is refused and leaves no output.
  EXPECT_NE(qvl_bl3_sig_file({dir.file("part.bin"), pkg.path, "", dir.file("no")}), 0);
  EXPECT_FALSE(FileExists(dir.file("no")));
}

// The mkboot checker builds an image for each page size, header version and set of part sizes.
// --imgsig signs each into img + ".encrypt", which the kernel check decrypts back to its parts.
TEST(ImgSig, BothFormsDecryptBackToTheirParts) {
  struct Case {
    int page, version;
    size_t kernel, ramdisk, second;
    int bits;
  } cases[] = {
      {2048, 0, 5000, 3000, 0, 1024},     // no second stage: two parts
      {2048, 0, 4096, 0, 0, 2048},        // kernel only, an exact multiple of 512
      {4096, 0, 9000, 2049, 700, 4096},   // parts located at 4096-byte steps
      {2048, 1, 6000, 1500, 0, 2048},     // header version 1: "QVLSECU!" at 2048
      {4096, 1, 3000, 0, 0, 1024},
  };
  TempDir dir;
  enginetest::CheckBatch make, checks;
  int i = 0;
  for (const Case& c : cases) {
    const std::string img = dir.file("boot" + std::to_string(i++) + ".img");
    make.Add({"mkboot", img, std::to_string(c.page), std::to_string(c.version), std::to_string(c.kernel),
              std::to_string(c.ramdisk), std::to_string(c.second)});
  }
  // All images are built in one batch before any signing starts.
  auto mk = make.Run();
  ASSERT_EQ(mk.status, 0) << mk.output;
  i = 0;
  for (const Case& c : cases) {
    const auto& pkg = Package(c.bits);
    const std::string img = dir.file("boot" + std::to_string(i++) + ".img");
    auto r = Engine({"--imgsig", "--input", img, "--qvluserkey", pkg.path});
    ASSERT_EQ(r.status, 0) << r.output;
    checks.Add({"kernel", img + ".encrypt", img, pkg.path, pkg.pub});
    // A secured image is refused.
    r = Engine({"--imgsig", "--input", img + ".encrypt", "--qvluserkey", pkg.path});
    // A process exit status keeps only the low 8 bits, so the code is masked before comparing.
    EXPECT_EQ(r.status, kKsAlreadySecured & 0xFF);
    EXPECT_NE(r.output.find("qvl log: error! [" + img + ".encrypt] is secured already"), std::string::npos)
        << r.output;
    // The refused run must not produce a second .encrypt.
    EXPECT_FALSE(FileExists(img + ".encrypt.encrypt"));
  }
  auto v = checks.Run();
  EXPECT_EQ(v.status, 0) << v.output;
}

TEST(ImgSig, RefusalsComeBeforeAnyOutput) {
  const auto& pkg = Package(2048);
  TempDir dir;
  ASSERT_EQ(enginetest::SignerCheck({"mkboot", dir.file("good.img"), "2048", "0", "3000", "1000", "0"}).status, 0);
  const std::string good = ReadFile(dir.file("good.img"));
  // patched writes the given bytes at one offset of a copy of the good image, so each case differs
  // from it in one place.
  auto patched = [&](size_t at, const std::string& bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  const std::string le0("\0\0\0\0", 4), huge("\xff\xff\xff\x7f", 4);
  const std::pair<const char*, std::string> cases[] = {
      {"no magic", patched(0, "ANDROIX!")},
      {"secured", patched(1024, "QVLSECU!")},
      {"kernel size 0", patched(8, le0)},
      {"ramdisk past the end", patched(16, huge)},
      {"page size 0", patched(36, le0)},
      {"tail not zero", patched(1800, "x")},
      {"short", good.substr(0, 1000)},
  };
  for (const auto& c : cases) WriteFile(dir.file(std::string(c.first) + ".img"), c.second);
  // A package cut after 4680 bytes, used as the key for the good image.
  WriteFile(dir.file("short.pkg"), ReadFile(pkg.path).substr(0, 4680));
  const auto before = ListDir(dir.path());
  for (const auto& c : cases) {
    auto r = Engine({"--imgsig", "--input", dir.file(std::string(c.first) + ".img"), "--qvluserkey", pkg.path});
    EXPECT_NE(r.status, 0) << c.first;
  }
  EXPECT_NE(Engine({"--imgsig", "--input", dir.file("good.img"), "--qvluserkey", dir.file("short.pkg")}).status, 0);
  // With no key option the error shows an empty key name.
  auto r = Engine({"--imgsig", "--input", dir.file("good.img")});
  EXPECT_NE(r.output.find("qvl log: error! Illegal key []"), std::string::npos) << r.output;
  // binsig on a missing input names it as an illegal input.
  r = Engine({"--binsig", "--input", dir.file("none"), "--qvluserkey", pkg.path});
  EXPECT_NE(r.output.find("qvl log: error! Illegal [input] " + dir.file("none")), std::string::npos) << r.output;
  // None of the refusals adds or removes a file.
  EXPECT_EQ(ListDir(dir.path()), before);
}

TEST(BinSig, BinariesDecryptBackWhateverTheyBeginWith) {
  TempDir dir;
  const std::pair<std::string, size_t> cases[] = {
      {RandomBytes(1000, 8), 2080},               // 32 + 512 + 1024 + 512
      {WithImageInfo(RandomBytes(100, 9)), 32 + 512 + 1024 + 512},
      {RandomBytes(4096, 10), 32 + 512 + 4096 + 512},
  };
  enginetest::CheckBatch checks;
  int i = 0;
  for (int bits : {1024, 4096}) {
    // The second Package argument is 3 for the 1024-bit key and 0x1374B for the 4096-bit one; the
    // same expected sizes hold for both.
    const auto& pkg = Package(bits, bits == 1024 ? 3 : 0x1374B);
    for (const auto& c : cases) {
      const std::string in = dir.file("dtb" + std::to_string(i++)), out = in + ".sig";
      WriteFile(in, c.first);
      auto r = Engine({"--binsig", "--input", in, "--qvluserkey", pkg.path, "--output", out});
      ASSERT_EQ(r.status, 0) << r.output;
      EXPECT_EQ(ReadFile(out).size(), c.second);
      checks.Add({"binary", out, in, pkg.path, pkg.pub});
    }
  }
  auto v = checks.Run();
  EXPECT_EQ(v.status, 0) << v.output;
}

// binsig refuses a binary it secured with the same package, also with an
// AVB footer behind it, and leaves nothing; a binary secured with another
// package, or one that merely begins with the key hash, is protected as any
// binary is.
TEST(BinSig, RefusesABinaryItSecuredAlready) {
  const auto& pkg = Package(2048);
  const auto& other = Package(1024);
  TempDir dir;
  WriteFile(dir.file("dtb"), RandomBytes(1000, 11));
  // The same binary is secured once with the 2048-bit package and once with the 1024-bit one.
  for (const auto& [name, key] : {std::pair<std::string, std::string>{"own", pkg.path}, {"other", other.path}}) {
    auto r = Engine({"--binsig", "--input", dir.file("dtb"), "--qvluserkey", key, "--output", dir.file(name)});
    ASSERT_EQ(r.status, 0) << r.output;
  }
  const std::string own = ReadFile(dir.file("own"));
  // The own output followed by "QVLAVBF1" and 56 random bytes.
  WriteFile(dir.file("own-footed"), own + "QVLAVBF1" + RandomBytes(56, 12));
  // Only the first 32 bytes of the own output, followed by unrelated data.
  WriteFile(dir.file("hash-only"), own.substr(0, 32) + RandomBytes(3000, 13));
  const std::pair<const char*, bool> cases[] = {
      {"own", true}, {"own-footed", true}, {"other", false}, {"hash-only", false}};
  enginetest::CheckBatch checks;
  for (const auto& [name, refused] : cases) {
    const std::string in = dir.file(name), out = in + ".again";
    // Snapshots of the input and the directory let each case show a refusal changed nothing.
    const std::string before = ReadFile(in);
    const auto files = ListDir(dir.path());
    auto r = Engine({"--binsig", "--input", in, "--qvluserkey", pkg.path, "--output", out});
    EXPECT_EQ(ReadFile(in), before) << name;
    if (refused) {
      EXPECT_EQ(ListDir(dir.path()), files) << name;
      // 418 is above 255, so only its low byte reaches the exit status.
      EXPECT_EQ(r.status, 418 & 0xFF) << name << r.output;
      EXPECT_NE(r.output.find("qvl log: error! [" + in + "] is a secured binary of this key package already"),
                std::string::npos)
          << r.output;
    } else {
      EXPECT_EQ(r.status, 0) << name << r.output;
      // Accepted inputs are secured again with pkg and checked back against their own bytes.
      checks.Add({"binary", out, in, pkg.path, pkg.pub});
    }
  }
  auto v = checks.Run();
  EXPECT_EQ(v.status, 0) << v.output;
}
