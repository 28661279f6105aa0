// bootsig / bootsig3: unsigned images from bootmk3 secured with the graphical
// tool's arguments, then read part by part by an independent python reader
// (bootsig_check.py: openssl for AES and signatures) against the unsigned
// image, checked by the engine's own sigchk with an efsgen pattern, and
// every refusal or damaged input leaving no file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bl_sig.h"
#include "exit_status.h"
#include "boot_fixtures.h"
#include "result_codes.h"
#include "boot_split.h"
#include "key_package.h"
#include "le_bytes.h"
#include "lz4c_header.h"
#include "secure_boot_check.h"

using namespace enginetest;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

constexpr size_t kHeader = 0x10000;

class BootSig : public ::testing::Test {
 protected:
  explicit BootSig(int bits = 2048)
      : protection_(NedKey(OpensslKey::Get(2048), dir_, "protection")),
        scope_(protection_.ned),
        user_(NedKey(OpensslKey::Get(bits), dir_, "user")),
        root_(NedKey(OpensslKey::Get(bits, 3), dir_, "root")),
        pkg_(Package("pkg", user_, user_)) {
    WriteFile(file("bl2.raw"), RandomBytes(0xE000, 5));
    auto r = Engine({"--bl2sig", "--input", file("bl2.raw"), "--output", file("bl2.pkg")});
    EXPECT_EQ(r.status, 0) << r.output;
  }

  std::string file(const std::string& n) const { return dir_.file(n); }

  // A package of `key` whose keymax (user key `listed`) the root key signed.
  std::string Package(const std::string& name, const TestKey& key, const TestKey& listed) {
    return SignedPackage(dir_, name, key, listed, root_, RandomBytes(32, static_cast<unsigned>(name.size()) + 40)).path;
  }

  // An unsigned image of bootmk3 with the package of BL2 and `parts`.
  std::string Unsigned(const std::string& name, std::vector<std::string> parts) {
    std::vector<std::string> args{"--bootmk3", "--bl2", file("bl2.pkg"), "--output", file(name)};
    args.insert(args.end(), parts.begin(), parts.end());
    auto r = Engine(args);
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char* c : {".usb.bl2", ".usb.tpl", ".sd.bin"}) std::remove((file(name) + c).c_str());
    return file(name);
  }

  // bootsig as the graphical tool runs it.
  testsupport::RunResult Sign(const std::string& input, const std::string& output, const std::string& pkg = "") {
    return Engine({"--bootsig", "--input", input, "--qvluserkey", pkg.empty() ? pkg_ : pkg, "--aeskey", "enable",
                   "--output", output});
  }

  std::string Efuse(const std::string& pkg) {
    EXPECT_EQ(EfsgenPattern(pkg, pkg + ".efuse"), 0);
    return pkg + ".efuse";
  }

  static std::vector<std::string> AllParts(const std::string& usb) {
    const Parts& p = Parts::Get();
    return {"--bl30", p.file("bl30"), "--bl31",   p.file("bl31"), "--bl32",   p.file("bl32"), "--bl33",
            p.file("bl33"), "--ddrfw0", p.file("ddr0"), "--ddrfw3", p.file("ddr3"), "--bl2usb", usb};
  }

  static std::vector<std::string> Outputs(const std::string& image) {
    return {image, image + ".usb.bl2", image + ".usb.tpl", image + ".sd.bin"};
  }

  TempDir dir_;
  TestKey protection_;
  ProtectionKeyScope scope_;
  TestKey user_, root_;
  std::string pkg_;
};

// The plain FipHeader of a secured image.
std::string OpenHeader(const TempDir& dir, const std::string& image, const std::string& pkg) {
  const std::string aes = ReadFile(pkg).substr(6976 - 32);
  return OpensslAes(dir, image.substr(kHeader, 16384), aes, std::string(16, '\0'), false);
}

uint64_t EntryOffset(const std::string& header, int i) {
  return qvl::get_le64(reinterpret_cast<const uint8_t*>(header.data()) + 32 + 40 * i + 16);
}
uint64_t EntrySize(const std::string& header, int i) {
  return qvl::get_le64(reinterpret_cast<const uint8_t*>(header.data()) + 32 + 40 * i + 24);
}

}  // namespace

TEST_F(BootSig, OptionChecksAndSecuredImagesFailBeforeAnyFileIsWritten) {
  const Parts& p = Parts::Get();
  auto r = Engine({"--bootmk3", "--bl2", p.file("bl2"), "--bl33", p.file("bl33"), "--userkey", pkg_, "--output",
                   file("secured")});
  ASSERT_EQ(r.status, 0) << r.output;
  const auto before = ListDir(dir_.path());
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--bootsig", "--input"}, kBootSigFewArguments, ""},
      {{"--bootsig", "--qvluserkey", pkg_}, kBootSigFewArguments, ""},  // a package wants four arguments
      {{"--bootsig", "--input", file("nope"), "--qvluserkey", pkg_},
       kBootSigIllegalFile,
       "qvl log: error! Illegal [input] " + file("nope")},
      {{"--bootsig3", "--input", file("secured"), "--rootkeymax", file("nope"), "--qvluserkey", pkg_},
       kBootSigIllegalFile,
       "qvl log: error! Illegal [rootkeymax] " + file("nope")},
      {{"--bootsig", "--output", file("out"), "--qvluserkey", pkg_}, kBootSigNoInput,
       "qvl log: error! Please set input first!"},
      {{"--bootsig", "--input", file("secured"), "--aeskey", "enable"}, kBootSigNoPackage, ""},
      {{"--bootsig", "--input", file("secured"), "--qvluserkey", pkg_, "--aeskey", "enable", "--output",
        file("out")},
       kSplitSecured,
       "qvl log: error! [" + file("secured") + "] has no plain firmware header at 0x10000: it is secured already"},
  };
  for (const Case& c : cases) {
    auto run = Engine(c.args);
    EXPECT_EQ(run.status, c.code) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    // Whatever the refusal, a line says why before the fail line.
    const size_t why = run.output.find("qvl log: error! "), fail = run.output.find(" fail[");
    EXPECT_LT(why, fail) << run.output;
    EXPECT_NE(fail, std::string::npos) << run.output;
    EXPECT_EQ(ListDir(dir_.path()), before) << run.output;
  }
}

TEST_F(BootSig, SecuredImagesOpenPartByPartToTheirInputs) {
  // A BL30 that is itself a BL30 package: its payload is signed again.
  WriteFile(file("bl30.raw"), RandomBytes(7000, 6));
  ASSERT_EQ(Engine({"--bl30sig", "--input", file("bl30.raw"), "--output", file("bl30.sn4")}).status, 0);
  ASSERT_EQ(Engine({"--bl3sig3", "--input", file("bl30.sn4"), "--type", "bl30", "--output", file("bl30.bl3")}).status,
            0);
  WriteFile(file("usb"), RandomBytes(5000, 7));
  const Parts& p = Parts::Get();
  const std::vector<std::vector<std::string>> sets = {
      AllParts(file("usb")),
      {"--bl31", p.file("bl31"), "--bl33", p.file("bl33")},  // no BL30: its entry and key entry stay empty
      {"--bl30", file("bl30.bl3"), "--bl33", p.file("bl33"), "--ddrfw9", p.file("ddr3")},
      {},
  };
  for (size_t i = 0; i < sets.size(); ++i) {
    const std::string in = Unsigned("u" + std::to_string(i), sets[i]);
    const std::string out = file("s" + std::to_string(i));
    auto before = ListDir(dir_.path());
    auto r = Sign(in, out);
    ASSERT_EQ(r.status, 0) << r.output;
    for (const std::string& o : Outputs(out)) before.push_back(o.substr(dir_.path().size() + 1));
    std::sort(before.begin(), before.end());
    EXPECT_EQ(ListDir(dir_.path()), before) << "exactly the four outputs are new, set " << i;
    auto chk = Tool({kPython, TestScript("bootsig_check.py"), out, in, pkg_, OpensslKey::Get(2048).pub_pem()});
    EXPECT_EQ(chk.status, 0) << chk.output << " set " << i;
  }
}

TEST_F(BootSig, ARawBl2AreaWithAZeroTailIsCutAndSigned) {
  // The image's first 64 KiB are a raw BL2, zero behind its 0xF000 bytes.
  WriteFile(file("raw.bl2"), RandomBytes(0xE800, 12) + std::string(0x10000 - 0xE800, '\0'));
  const Parts& p = Parts::Get();
  auto r = Engine({"--bootmk3", "--bl2", file("raw.bl2"), "--bl31", p.file("bl31"), "--output", file("u")});
  ASSERT_EQ(r.status, 0) << r.output;
  r = Sign(file("u"), file("s"));
  ASSERT_EQ(r.status, 0) << r.output;
  auto chk = Tool({kPython, TestScript("bootsig_check.py"), file("s"), file("u"), pkg_, OpensslKey::Get(2048).pub_pem()});
  EXPECT_EQ(chk.status, 0) << chk.output;
  auto v3 = Engine({"--sigchk", "--efuse", Efuse(pkg_), "--uboot", file("s"), "--level", "v3"});
  EXPECT_EQ(v3.status, 0) << v3.output;
}

TEST_F(BootSig, Bootsig3AndAMissingOutputNameSignTheSameWay) {
  const std::string in = Unsigned("u", {"--bl33", Parts::Get().file("bl33")});
  auto r = Engine({"--bootsig3", "--input", in, "--qvluserkey", pkg_, "--rootkeymax", pkg_});
  ASSERT_EQ(r.status, 0) << r.output;
  auto chk = Tool({kPython, TestScript("bootsig_check.py"), in + ".encrypt", in, pkg_, OpensslKey::Get(2048).pub_pem()});
  EXPECT_EQ(chk.status, 0) << chk.output;
}

TEST_F(BootSig, TheEngineCheckPassesTheImageAndFailsEachMutation) {
  WriteFile(file("usb"), RandomBytes(3000, 8));
  ASSERT_EQ(Sign(Unsigned("u", AllParts(file("usb"))), file("s")).status, 0);
  const std::string efuse = Efuse(pkg_);
  const std::string image = ReadFile(file("s"));
  auto check = [&](const std::string& img, const std::string& pattern) {
    WriteFile(file("check"), img);
    return Engine({"--sigchk", "--efuse", pattern, "--uboot", file("check"), "--level", "v3"});
  };
  auto ok = check(image, efuse);
  ASSERT_EQ(ok.status, 0) << ok.output;
  for (const char* line : {"FIP HDR qvl log : R-2048 check pass!", "BL31 qvl log : R-2048 check pass!",
                           "BL32 qvl log : R-2048 check pass!", "BL33 qvl log : R-2048 check pass!",
                           "BL30 qvl log : BL30 area has no BL3x header; not checked on the host",
                           "DDR0 qvl log : digest check pass!\n", "DDR1 qvl log : digest check pass!\n",
                           "UPG qvl log : upgrade signature check pass!\n"})
    EXPECT_NE(ok.output.find(line), std::string::npos) << ok.output;

  const std::string header = OpenHeader(dir_, image, pkg_);
  auto flip = [&](size_t at) {
    std::string m = image;
    m[at] ^= 0x04;
    return m;
  };
  const size_t bl30 = kHeader + EntryOffset(header, 0), bl31 = kHeader + EntryOffset(header, 1),
               bl33 = kHeader + EntryOffset(header, 3);
  const size_t ddr1 = kHeader + qvl::get_le32(reinterpret_cast<const uint8_t*>(header.data()) + 6048 + 64 + 8);
  // The image's trailer replaced by one of another package: the same user
  // key and root keys with another AES key, or the same user key under
  // other root keys.
  auto retrailed = [&](const std::string& package) {
    WriteFile(file("re"), image.substr(0, image.size() - 512));
    auto r = Engine({"--upgsig", "--input", file("re"), "--qvluserkey", package});
    EXPECT_EQ(r.status, 0) << r.output;
    return ReadFile(file("re"));
  };
  const std::string other_root = NedKey(OpensslKey::Get(2048), dir_, "root2").ned;
  const std::string other_keymax =
      SignedPackage(dir_, "kmx", user_, user_, TestKey{other_root, ""}, ReadFile(pkg_).substr(6944)).path;
  struct Case {
    const char* what;
    std::string image;
    int code;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"BL2 block", flip(2264 + 700), kChkSignature, ""},
      {"header", flip(kHeader + 400), kChkHeaderSignature, ""},
      {"BL31 part header", flip(bl31 + 200), kChkPartSignature, ""},
      {"BL33 payload", flip(bl33 + 5000), kChkPartDigest, ""},
      {"truncated in BL33", image.substr(0, bl33 + 100), kChkPartPlace, ""},
      {"DDR0 payload", flip(kHeader + 16384 + 100), kChkDdrDigest, "DDR0 qvl log : digest check fail!"},
      {"DDR1 payload end", flip(ddr1 + 32768 - 1), kChkDdrDigest, "DDR1 qvl log : digest check fail!"},
      // Only the trailer covers the BL30 area on the host.
      {"BL30 area", flip(bl30 + 3000), kChkTrailerContent, "UPG qvl log: IMG corrupt!"},
      {"trailer", flip(image.size() - 300), kChkTrailerControl, "UPG qvl log: control block corrupt!"},
      {"trailer of another AES key", retrailed(Package("other-aes", user_, user_)), kChkTrailerAesKey,
       "UPG qvl log: AES key corrupt!"},
      {"trailer of other root keys", retrailed(other_keymax), kChkTrailerRootKey, "UPG qvl log: RSA root key corrupt!"},
      {"no trailer", image.substr(0, image.size() - 512), kChkPartPlace, ""},
  };
  for (const Case& c : cases) {
    auto r = check(c.image, efuse);
    EXPECT_EQ(r.status, qvl_exit_status(c.code)) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find(" sigchk fail[" + std::to_string(c.code) + "]!"), std::string::npos) << c.what;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << ": " << r.output;
  }
  // bootmk3 assembles DDR payloads without encrypting them: they are
  // checked as stored.
  auto mk = Engine({"--bootmk3", "--bl2", file("s.usb.bl2"), "--ddrfw0", Parts::Get().file("ddr0"), "--userkey", pkg_,
                    "--output", file("mk")});
  ASSERT_EQ(mk.status, 0) << mk.output;
  const std::string assembled = ReadFile(file("mk"));
  auto plain = check(assembled, efuse);
  EXPECT_EQ(plain.status, 0) << plain.output;
  EXPECT_NE(plain.output.find("DDR0 qvl log : digest check pass (not encrypted)!"), std::string::npos) << plain.output;
  std::string damaged = assembled;
  damaged[kHeader + 16384 + 10] ^= 1;
  EXPECT_EQ(check(damaged, efuse).status, qvl_exit_status(kChkDdrDigest));
  // The pattern of another package does not open the image.
  const std::string other = Package("other", root_, root_);
  EXPECT_EQ(check(image, Efuse(other)).status, kChkRootHashMismatch);
}

// keybnd pads a three-record user key (N, E, D and a 40-byte trailer) with
// zeros: the package carries no CRT values of its key, which signs with N
// and D alone, as a load of the package sets it up. The run reads the package once and signs every part with it
// after other key contexts were set up in between: every signature and the
// trailer still open with the user key.
TEST_F(BootSig, APackageWithoutCrtValuesSignsEveryPart) {
  const std::string keymax = file("nocrt.keymax"), aes = file("nocrt.aes"), pkg = file("nocrt.pkg");
  auto r = Engine({"--keysig", "--rkey1", root_.ned, "--ukey1", user_.ned, "--skey", root_.ned, "--output", keymax});
  ASSERT_EQ(r.status, 0) << r.output;
  WriteFile(aes, RandomBytes(32, 13));
  r = Engine({"--keybnd", "--ukey", OpensslKey::Get(2048).Form("three1696"), "--rootkeymax", keymax, "--aeskey", aes,
              "--output", pkg});
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(ReadFile(pkg).substr(1696, 4680 - 1696) == std::string(4680 - 1696, '\0')) << "CRT records of zeros";
  WriteFile(file("usb"), RandomBytes(3000, 14));
  const std::string in = Unsigned("u", AllParts(file("usb")));
  r = Sign(in, file("s"), pkg);
  ASSERT_EQ(r.status, 0) << r.output;
  auto chk = Tool({kPython, TestScript("bootsig_check.py"), file("s"), in, pkg, OpensslKey::Get(2048).pub_pem()});
  EXPECT_EQ(chk.status, 0) << chk.output;
}

TEST_F(BootSig, ABl301PartIsSignedButLeftOut) {
  std::string img = ReadFile(Unsigned("u", {"--bl31", Parts::Get().file("bl31"), "--bl32", Parts::Get().file("bl32")}));
  qvl::put_le32(reinterpret_cast<uint8_t*>(&img[kHeader + 32 + 40 * 2]), 0xaabbccdd);
  WriteFile(file("u301"), img);
  auto r = Sign(file("u301"), file("s"));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string header = OpenHeader(dir_, ReadFile(file("s")), pkg_);
  EXPECT_NE(EntrySize(header, 1), 0u);
  EXPECT_EQ(EntrySize(header, 2), 0u);
  EXPECT_EQ(header.substr(192 + 40 * 2, 40), std::string(40, '\0'));  // its key entry cleared
  EXPECT_EQ(kHeader + EntryOffset(header, 1) + EntrySize(header, 1) + 512, ReadFile(file("s")).size());
}

TEST_F(BootSig, RefusalsAndLateFailuresLeaveNothingBehind) {
  const Parts& p = Parts::Get();
  const std::string good = Unsigned("u", {"--bl33", p.file("bl33")});
  // The BL2 area is a raw BL2 longer than a BL2 package holds.
  ASSERT_EQ(Engine({"--bootmk3", "--bl2", p.file("bl2"), "--output", file("raw-bl2")}).status, 0);
  // A BL30 area longer than the co-processor's BL30 package holds.
  WriteFile(file("big-bl30.raw"), RandomBytes(0xF001, 9));
  ASSERT_EQ(Engine({"--bl3sig3", "--input", file("big-bl30.raw"), "--type", "bl30", "--output", file("big-bl30")})
                .status,
            0);
  const std::string big = Unsigned("u-big", {"--bl30", file("big-bl30")});
  // A package whose user key is not among its keymax's user keys.
  const std::string stranger = Package("stranger", root_, user_);
  // A USB BL2 whose compressed data is damaged.
  WriteFile(file("usb"), RandomBytes(4000, 10));
  std::string usb_img = ReadFile(Unsigned("u-usb", {"--bl2usb", file("usb")}));
  // Its header claims one byte more than the data decompresses to.
  usb_img[qvl::get_le32(reinterpret_cast<const uint8_t*>(usb_img.data()) + 4) + offsetof(Lz4cHeader, raw_size)] += 1;
  WriteFile(file("u-usb-bad"), usb_img);
  WriteFile(file("cut"), ReadFile(good).substr(0, kHeader + 16384 + 100));
  for (const char* c : {".usb.bl2", ".usb.tpl", ".sd.bin"}) std::remove((file("raw-bl2") + c).c_str());

  struct Case {
    const char* what;
    std::string input, output, package;
    int code;
    std::string message;  // the signers name the input and the part, not a scratch copy
  };
  const std::vector<Case> cases = {
      {"raw BL2 area", file("raw-bl2"), file("s"), "", kBlTooLong,
       "Illegal BL2 file length [" + file("raw-bl2") + " (BL2 area)] len=0x10000"},
      {"BL30 too long", big, file("s"), "", kBlTooLong, "Illegal BL30 file length [" + big + " (BL30 part)] len=0xf200"},
      {"user key not in keymax", good, file("s"), stranger, kBlobCheckNoMatch, ""},
      {"output is the input", good, good, "", kBootSigOutputIsInput, ""},
      {"output is the package", good, pkg_, "", kBootSigOutputIsInput, ""},
      {"damaged USB BL2", file("u-usb-bad"), file("s"), "", kSplitUsbBad, ""},
      {"cut image", file("cut"), file("s"), "", kSplitPartPastEnd, ""},
  };
  const auto before = ListDir(dir_.path());
  const std::string input_bytes = ReadFile(good);
  for (const Case& c : cases) {
    auto r = Sign(c.input, c.output, c.package);
    EXPECT_EQ(r.status, c.code) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
    EXPECT_EQ(r.output.find(".bootsig."), std::string::npos) << c.what << ": " << r.output;
    EXPECT_EQ(ListDir(dir_.path()), before) << c.what;
  }
  EXPECT_EQ(ReadFile(good), input_bytes);
}

namespace {

// Smaller keys keep a hundred signing runs quick under the sanitizers.
class BootSigDamage : public BootSig {
 protected:
  BootSigDamage() : BootSig(1024) {}
};

}  // namespace

TEST_F(BootSigDamage, RandomBitFlipsAndTruncationsNeverCrashAndLeaveNothing) {
  WriteFile(file("usb"), RandomBytes(3000, 11));
  const std::string img = ReadFile(Unsigned("u", AllParts(file("usb"))));
  ASSERT_EQ(Sign(file("u"), file("s")).status, 0);
  const std::string secured = ReadFile(file("s"));
  for (const std::string& o : Outputs(file("s"))) std::remove(o.c_str());
  const std::string efuse = Efuse(pkg_);
  const auto before = ListDir(dir_.path());
  const size_t tail = qvl::get_le32(reinterpret_cast<const uint8_t*>(img.data()) + 4);

  std::mt19937 gen(4321);
  auto pick = [&](size_t n) { return static_cast<size_t>(gen() % n); };
  for (int round = 0; round < 100; ++round) {
    std::string m = round % 2 ? secured : img;
    if (round % 5 == 4) {
      m.resize(pick(m.size()));
    } else {
      // Mostly what the split and the check read: the Bl2uRecord, the BL2
      // area's blocks, the header's entries, key blocks and DDR table, the
      // USB BL2's Lz4cHeader.
      const size_t regions[][2] = {{0, 16},           {16, 4096},          {kHeader, kHeader + 6688},
                                   {tail, tail + 128}, {0, m.size()}};
      for (int flips = 1 + static_cast<int>(pick(3)); flips > 0; --flips) {
        const auto& reg = regions[pick(5)];
        const size_t end = std::min(reg[1], m.size());
        if (reg[0] < end) m[reg[0] + pick(end - reg[0])] ^= static_cast<char>(1u << pick(8));
      }
    }
    WriteFile(file("m"), m);
    if (round % 2) {
      qvl_secure_boot_v3(efuse, file("m"));
      continue;
    }
    auto r = Sign(file("m"), file("out"));
    if (r.status == 0) {
      for (const std::string& o : Outputs(file("out"))) EXPECT_EQ(std::remove(o.c_str()), 0) << o;
    }
    std::remove(file("m").c_str());
    EXPECT_EQ(ListDir(dir_.path()), before) << "round " << round << ": " << r.output;
  }
}
