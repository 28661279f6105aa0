// sigchk on the two levels. v3: an image this engine writes (a BL2 area of
// the keymax and a block signed by the user key, encrypted by openssl; the
// header signed and encrypted by bootmk3; the pattern from efsgen). v2: the
// same BL2 area and pattern with a header and parts that
// sigchk_v2_fixture.py builds from openssl keys. A good image passes, every
// mutation fails with its own code, and random damage never crashes.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>

#include "package_fixtures.h"
#include "secure_boot_check.h"
#include "signed_container.h"
#include "key_bind.h"

using namespace enginetest;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

class SigChk : public ::testing::Test {
 protected:
  SigChk()
      : protection_(NedKey(OpensslKey::Get(2048), dir_, "protection")),
        scope_(protection_.ned),
        user_(NedKey(OpensslKey::Get(2048), dir_, "user")),
        root_(NedKey(OpensslKey::Get(2048, 3), dir_, "root")),
        aes_(RandomBytes(32, 21)),
        pkg_(SignedPackage(dir_, "p", user_, user_, root_, aes_)) {
    // BL2 area: the keymax, then the BL2's block signed by the user key.
    std::vector<uint8_t> block;
    EXPECT_EQ(qvl_signed_file_bytes(std::vector<uint8_t>(256, 0x5a), user_.ned, "bl2", 0, &block), 0);
    std::string bl2 = ReadFile(pkg_.keymax) + std::string(block.begin() + 16, block.end());
    bl2.resize(65536, '\0');
    WriteFile(file("bl2.enc"), OpensslAes(dir_, bl2, aes_, std::string(16, '\0'), true));
    WriteFile(file("bl31"), Bl31Package());
    auto r = Engine({"--bootmk3", "--bl2", file("bl2.enc"), "--bl31", file("bl31"), "--userkey", pkg_.path,
                     "--output", file("img")});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(EfsgenPattern(pkg_.path, file("efuse")), 0);
    image_ = ReadFile(file("img"));
  }
  std::string file(const std::string& n) const { return dir_.file(n); }
  // A signed BL31 package as the device reads it: key area with the user's
  // MinRsaKey at 88, then the 656-byte header (signature by openssl in its
  // last 256 bytes over bytes 16 to 400) and a 368-byte payload, both
  // encrypted by openssl with the package AES key and a zero IV.
  std::string Bl31Package() {
    payload_ = RandomBytes(368, 31);
    std::string h(656, '\0');
    h.replace(16, 8, std::string("@QVL\x01\0\0\0", 8));
    h[32] = static_cast<char>(368 & 0xff);
    h[33] = static_cast<char>(368 >> 8);
    h[40] = static_cast<char>(656 & 0xff);
    h[41] = static_cast<char>(656 >> 8);
    std::string digest;
    for (size_t i = 0; i < 64; i += 2) digest += static_cast<char>(std::stoi(Sha256(payload_).substr(i, 2), nullptr, 16));
    h.replace(48, 32, digest);
    h.replace(96, 32, aes_);
    WriteFile(file("tbs"), h.substr(16, 400 - 16));
    auto r = Openssl({"dgst", "-sha256", "-sign", user_.pem, "-out", file("tbs.sig"), file("tbs")});
    EXPECT_EQ(r.status, 0) << r.output;
    h.replace(400, 256, ReadFile(file("tbs.sig")));
    auto key = KeyTool({"minrsa", user_.ned});
    EXPECT_EQ(key.status, 0) << key.output;
    std::string minrsa;
    for (size_t i = 0; i + 1 < key.output.size() && minrsa.size() < 1036; i += 2)
      minrsa += static_cast<char>(std::stoi(key.output.substr(i, 2), nullptr, 16));
    std::string area = "@KEY" + std::string(84, '\0') + minrsa;
    area.resize(1168, '\0');
    return area + OpensslAes(dir_, h + payload_, aes_, std::string(16, '\0'), true);
  }
  testsupport::RunResult Check(const std::string& image, const std::string& efuse) {
    WriteFile(file("check"), image);
    return Engine({"--sigchk", "--efuse", efuse, "--uboot", file("check"), "--level", "v3"});
  }

  TempDir dir_;
  TestKey protection_;
  ProtectionKeyScope scope_;
  TestKey user_, root_;
  std::string aes_;
  TestPackage pkg_;
  std::string image_, payload_;
};

}  // namespace

TEST_F(SigChk, PassesTheImageAndFailsEachMutation) {
  auto r = Check(image_, file("efuse"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("qvl log : BL2 check=0 entry=0x"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("FIP HDR qvl log : R-2048 check pass!"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("BL31 qvl log : R-2048 check pass!"), std::string::npos) << r.output;
  const size_t bl31 = image_.size() - 512 - 1024;  // the area ends where the UpgradeSignature starts

  auto flip = [&](size_t at) {
    std::string m = image_;
    m[at] ^= 0x10;
    return m;
  };
  struct Case {
    const char* what;
    std::string image;
    int code;
  };
  const std::vector<Case> cases = {
      {"keymax root matrix", flip(1900), kChkRootHashMismatch},
      {"keymax signature", flip(16 + 64 + 5), kChkSignature},
      {"BL2 block payload", flip(2264 + 2248 - 20), kChkSignature},
      {"header", flip(0x10000 + 5000), kChkHeaderSignature},
      {"header signature", flip(0x10000 + 16383), kChkHeaderSignature},
      {"BL31 header", flip(bl31 + 100), kChkPartSignature},
      {"BL31 payload", flip(bl31 + 700), kChkPartDigest},
      {"BL31 cut off", image_.substr(0, bl31 + 1000), kChkPartPlace},
      {"truncated", image_.substr(0, 0x10000 + 16000), kChkImageShort},
  };
  for (const Case& c : cases) {
    auto m = Check(c.image, file("efuse"));
    EXPECT_EQ(m.status, c.code) << c.what << ": " << m.output;
  }
  // Another package's pattern: other root key, other AES key.
  TestPackage other = MakePackage(dir_, "o", root_, user_, RandomBytes(32, 22));
  ASSERT_EQ(EfsgenPattern(other.path, file("efuse2")), 0);
  EXPECT_EQ(Check(image_, file("efuse2")).status, kChkRootHashMismatch);
  // No plain pattern is ever written beside the inputs.
  for (const std::string& n : ListDir(dir_.path())) EXPECT_EQ(n.find(".raw"), std::string::npos) << n;
}

TEST_F(SigChk, OptionsAndLevels) {
  auto r = Engine({"--sigchk", "--efuse", file("nope"), "--uboot", file("img"), "--level", "v3"});
  EXPECT_EQ(r.status, kChkIllegalFile);
  EXPECT_NE(r.output.find("qvl log : illegal file " + file("nope")), std::string::npos);
  r = Engine({"--sigchk", "--efuse", file("efuse"), "--uboot", file("nope")});
  EXPECT_EQ(r.status, kChkIllegalFile);
  // Only "v3" selects the v3 check: "V3" runs v2, which finds no transformed
  // block at the v3 image's header.
  r = Engine({"--sigchk", "--efuse", file("efuse"), "--uboot", file("img"), "--level", "V3"});
  EXPECT_EQ(r.status, kChkV2ControlBlock) << r.output;
  EXPECT_NE(r.output.find("FIP HDR qvl log : R2048 check fail with ERR = "), std::string::npos) << r.output;
}

namespace {

// Damages `image` 100 times (a flipped bit at one of `spots`' offsets, or a
// cut) and runs `check` in this process, so the sanitizers watch every read.
void RandomDamage(const std::string& image, const std::function<size_t(std::mt19937&)>& spot,
                  const std::function<void(const std::string&)>& check, const std::string& path) {
  std::mt19937 gen(77);
  for (int round = 0; round < 100; ++round) {
    std::string m = image;
    if (round % 4 == 3) {
      m.resize(gen() % m.size());
    } else {
      m[spot(gen) % m.size()] ^= static_cast<char>(1u << (gen() % 8));
    }
    WriteFile(path, m);
    check(path);
  }
}

}  // namespace

TEST_F(SigChk, RandomBitFlipsAndTruncationsNeverCrash) {
  // The decrypted BL2 area's headers and keys, and the header. Flips in
  // bytes no signature covers (the keymax's random prefix, the padding of
  // the BL2 area, the header's first 16 bytes) may pass; what counts is
  // that nothing is read outside the image.
  auto spot = [&](std::mt19937& gen) {
    const size_t spots[] = {16 + gen() % 64, 2264 + gen() % 1300, 576 + 16 + gen() % 1200,
                            0x10000 + gen() % 16384, gen() % image_.size()};
    return spots[gen() % 5];
  };
  RandomDamage(image_, spot, [&](const std::string& p) { qvl_secure_boot_v3(file("efuse"), p); },
               file("check"));
}

namespace {

// The v2 image: the v3 fixture's BL2 area and pattern, a header transformed
// with the BL2 signer's key (the user key) and four parts with keys of all
// three sizes and both exponents; entry 2 is left empty.
class SigChkV2 : public SigChk {
 protected:
  SigChkV2() : k1024_(OpensslKey::Get(1024).pem()), k4096_(OpensslKey::Get(4096).pem()) {
    image2_ = Build({}, &parts_);
  }
  // Runs sigchk_v2_fixture.py with `options`; `parts` gets the image offset
  // and size of each part area.
  std::string Build(const std::vector<std::string>& options,
                    std::vector<std::pair<size_t, size_t>>* parts = nullptr, const std::string& bl2 = "bl2.enc") {
    std::vector<std::string> args = {enginetest::kPython, TestScript("sigchk_v2_fixture.py"),
                                     file("img2"),         file(bl2),
                                     user_.pem,            "0:bl30:" + k1024_,
                                     "1:bl31:" + user_.pem, "3:bl32:" + k4096_,
                                     "4:bl33:" + root_.pem};
    args.insert(args.end(), options.begin(), options.end());
    auto r = Tool(args);
    EXPECT_EQ(r.status, 0) << r.output;
    std::istringstream in(r.output);
    std::string word;
    size_t index, at, size;
    while (parts && in >> word >> index >> at >> size) parts->push_back({at, size});
    return ReadFile(file("img2"));
  }
  testsupport::RunResult CheckV2(const std::string& image, const std::string& level = "",
                                 const std::string& efuse = "efuse") {
    WriteFile(file("check"), image);
    std::vector<std::string> args = {"--sigchk", "--efuse", file(efuse), "--uboot", file("check")};
    if (!level.empty()) args.insert(args.end(), {"--level", level});
    return Engine(args);
  }

  std::string k1024_, k4096_, image2_;
  std::vector<std::pair<size_t, size_t>> parts_;
};

}  // namespace

TEST_F(SigChkV2, PassesTheImageAndFailsEachMutation) {
  ASSERT_EQ(parts_.size(), 4u);
  auto r = CheckV2(image2_);
  ASSERT_EQ(r.status, 0) << r.output;
  // The BL2 area is the v3 image's: the same entry value.
  const std::string v3 = Check(image_, file("efuse")).output;
  const size_t entry_at = v3.find("qvl log : BL2 check=0 entry=0x");
  ASSERT_NE(entry_at, std::string::npos) << v3;
  const std::string bl2_line = v3.substr(entry_at, v3.find('\n', entry_at) + 1 - entry_at);
  EXPECT_EQ(r.output, bl2_line +
                          "\nFIP HDR qvl log : R2048 check pass!\n"
                          "BL30 qvl log : R1024 check pass!\n"
                          "BL31 qvl log : R2048 check pass!\n"
                          "BL32 qvl log : R4096 check pass!\n"
                          "BL33 qvl log : R2048 check pass!\n");
  for (const char* level : {"V3", "v2", "anything"}) EXPECT_EQ(CheckV2(image2_, level).output, r.output) << level;

  auto flip = [&](size_t at) {
    std::string m = image2_;
    m[at] ^= 0x10;
    return m;
  };
  struct Case {
    std::string what;
    std::string image;
    int code;
    std::string message;
  };
  std::vector<Case> cases = {
      {"header block", flip(0x10000 + 40), kChkV2ControlBlock, "FIP HDR qvl log : R2048 check fail with ERR = "},
      {"header payload", flip(0x10000 + 5000), kChkV2Digest, "qvl log : digest check fail!"},
      {"header payload start, moved behind it", flip(0x10000 + 14336 + 3), kChkV2Digest, "digest check fail!"},
      {"BL31 payload", flip(parts_[1].first + 700), kChkV2Digest, "BL31 qvl log : R2048 check pass!\n"
                                                                  "qvl log : digest check fail!"},
      {"BL33 payload start", flip(parts_[3].first + parts_[3].second - 1), kChkV2Digest, "digest check fail!"},
      {"wrong key hash", Build({"--wrong-hash", "3"}), kChkV2NoKey, "BL32 qvl log : no key block carries the key "
                                                                    "hash of entry 3\n"},
      {"plain block", Build({"--plain", "1"}), kChkV2Plain, "BL31 qvl log : control block is not transformed"},
      {"key length beyond its modulus", Build({"--long-len", "0"}), kChkBadKeyLength, "BL30 BL31"},
      {"entry smaller than its payload", Build({"--short-size", "4"}), kChkV2Lengths, "BL33 qvl log : R2048 check "
                                                                                      "pass!\n"},
      {"header payload shorter than its tables", Build({"--short-header", "0"}), kChkV2HeaderShort,
       "FIP HDR qvl log : R2048 check pass!\n"},
      {"last part cut off", image2_.substr(0, image2_.size() - 100), kChkPartPlace, "BL33 "},
      {"truncated in the header", image2_.substr(0, 0x10000 + 16000), kChkImageShort, ""},
      {"v3 level", image2_, kChkHeaderSignature, "FIP HDR qvl log : R-2048 check fail!"},
  };
  const char* names[] = {"BL30", "BL31", "BL32", "BL33"};
  for (size_t i = 0; i < parts_.size(); ++i)
    cases.push_back({std::string(names[i]) + " block", flip(parts_[i].first + 7), kChkV2ControlBlock,
                     std::string(names[i]) + " qvl log : R" + (i == 0 ? "1024" : i == 2 ? "4096" : "2048") +
                         " check fail with ERR = "});
  for (const Case& c : cases) {
    auto m = CheckV2(c.image, c.what == "v3 level" ? "v3" : "");
    EXPECT_EQ(m.status, c.code) << c.what << ": " << m.output;
    EXPECT_NE(m.output.find(c.message), std::string::npos) << c.what << ": " << m.output;
    // Every present part is checked whatever failed before it.
    if (c.code != kChkImageShort && c.what.find("header") == std::string::npos && c.what != "v3 level") {
      EXPECT_NE(m.output.find("BL33 "), std::string::npos) << c.what << ": " << m.output;
    }
  }
  for (const std::string& n : ListDir(dir_.path())) EXPECT_EQ(n.find(".raw"), std::string::npos) << n;
}

// A keymax of the older form names its keys by the v2 hash (modulus words,
// then the exponent): the v2 level takes it, the v3 level does not.
TEST_F(SigChkV2, KeyMatricesOfV2HashesPassTheV2Level) {
  auto r = KeyTool({"pair2", file("pair2"), root_.ned, root_.ned, root_.ned, root_.ned, user_.ned, user_.ned,
                    user_.ned, user_.ned});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string pair = ReadFile(file("pair2"));
  std::vector<uint8_t> keymax, block;
  ASSERT_EQ(qvl_signed_file_bytes(std::vector<uint8_t>(pair.begin(), pair.end()), root_.ned, "keymax", 0, &keymax), 0);
  ASSERT_EQ(keymax.size(), 2264u);
  WriteFile(file("keymax2"), std::string(keymax.begin(), keymax.end()));
  r = KeyTool({"package", file("p2.pkg"), user_.ned, file("keymax2"), pkg_.aes});
  ASSERT_EQ(r.status, 0) << r.output;
  EfsgenOptions o;
  o.qvluserkey = file("p2.pkg");
  o.output = file("efuse-v2");
  ASSERT_EQ(qvl_efuse_gen_run(o, [](qvl::LoadedPackage* p) { return qvl_key_blob_check(p, "", false); }), 0);
  ASSERT_EQ(qvl_signed_file_bytes(std::vector<uint8_t>(256, 0x5a), user_.ned, "bl2", 0, &block), 0);
  std::string bl2 = std::string(keymax.begin(), keymax.end()) + std::string(block.begin() + 16, block.end());
  bl2.resize(65536, '\0');
  WriteFile(file("bl2v2.enc"), OpensslAes(dir_, bl2, aes_, std::string(16, '\0'), true));
  const std::string image = Build({}, nullptr, "bl2v2.enc");

  auto v2 = CheckV2(image, "", "efuse-v2");
  EXPECT_EQ(v2.status, 0) << v2.output;
  EXPECT_NE(v2.output.find("qvl log : BL2 check=0 entry=0x"), std::string::npos) << v2.output;
  EXPECT_NE(v2.output.find("BL33 qvl log : R2048 check pass!"), std::string::npos) << v2.output;
  auto v3 = CheckV2(image, "v3", "efuse-v2");
  EXPECT_EQ(v3.status, kChkNotRootKey) << v3.output;
}

TEST_F(SigChkV2, RandomBitFlipsAndTruncationsNeverCrash) {
  // The header's block and tables, each part's block, and anywhere.
  auto spot = [&](std::mt19937& gen) {
    const auto& part = parts_[gen() % parts_.size()];
    const size_t spots[] = {0x10000 + gen() % 512, 0x10000 + gen() % 16384, part.first + gen() % 512,
                            part.first + gen() % part.second, gen() % image2_.size()};
    return spots[gen() % 5];
  };
  RandomDamage(image2_, spot, [&](const std::string& p) { qvl_secure_boot(file("efuse"), p); },
               file("check"));
}
