// bootmk3 / bootmk: images compared byte for byte with the python reference
// (bootimg_ref.py), companions as slices of the image, the USB tail through
// the lz4 tool, signed headers decrypted by openssl and their signatures
// verified by openssl, and every refused input leaving nothing behind.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bootloader_assembly.h"
#include "boot_split.h"
#include "crypto_tools.h"
#include "le_bytes.h"
#include "boot_fixtures.h"
#include "package_fixtures.h"

using namespace enginetest;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Engine and reference arguments for one part set.
struct PartSet {
  // Each name is passed to the engine as --name path and to the reference as name=path.
  std::vector<std::string> parts;  // of bl30..bl33
  // The reference gets only the blob paths, comma-separated in this order, so equal images show
  // that the index itself does not change the layout.
  std::vector<std::pair<int, std::string>> ddr;  // option index, blob name
};

// The fixed positions are relied on by the tests: [2] is the BL2 path, and [3] and [4] are
// "--output" and its name, which tests erase to get the default name.
std::vector<std::string> EngineArgs(const PartSet& s, const std::string& out) {
  const Parts& p = Parts::Get();
  std::vector<std::string> a{"--bootmk3", "--bl2", p.file("bl2"), "--output", out};
  for (auto& n : s.parts) a.insert(a.end(), {"--" + n, p.file(n)});
  for (auto& d : s.ddr) a.insert(a.end(), {"--ddrfw" + std::to_string(d.first), p.file(d.second)});
  return a;
}

// The job starts with the reference's "image" command; UnsignedImagesMatchTheReference drops that
// word when it joins several jobs into one call.
std::vector<std::string> RefArgs(const PartSet& s, const std::string& out) {
  const Parts& p = Parts::Get();
  std::vector<std::string> a{"image", out, "bl2=" + p.file("bl2")};
  for (auto& n : s.parts) a.push_back(n + "=" + p.file(n));
  std::string ddr;
  for (auto& d : s.ddr) ddr += (ddr.empty() ? "" : ",") + p.file(d.second);
  if (!ddr.empty()) a.push_back("ddr=" + ddr);
  return a;
}

// The image's companions: .usb.bl2 holds the first 64 KiB, .usb.tpl the rest, and .sd.bin is 512
// leading bytes followed by the content. `content` is passed apart from the image so a signed
// image can be checked without its 512-byte trailer.
void ExpectCompanions(const std::string& image, const std::string& content) {
  EXPECT_EQ(ReadFile(image + ".usb.bl2"), content.substr(0, 65536));
  EXPECT_EQ(ReadFile(image + ".usb.tpl"), content.substr(65536));
  std::string sd = ReadFile(image + ".sd.bin");
  ASSERT_EQ(sd.size(), 512 + content.size());
  EXPECT_EQ(sd.substr(512), content);
}

}  // namespace

// Each set is built by the engine, then all references are made by one script call whose jobs are
// separated by "::".
TEST(BootMake, UnsignedImagesMatchTheReference) {
  const std::vector<PartSet> sets = {
      {{"bl30", "bl31", "bl32", "bl33"}, {}},
      {{"bl30", "bl31", "bl33"}, {{0, "ddr0"}, {3, "ddr3"}}},  // no BL32: size 0 where BL33 starts
      {{"bl33"}, {{9, "ddr3"}}},
      {{}, {}},
  };
  TempDir dir;
  std::vector<std::string> ref{"image"};
  for (size_t i = 0; i < sets.size(); ++i) {
    const std::string out = dir.file("img" + std::to_string(i));
    auto r = Engine(EngineArgs(sets[i], out));
    ASSERT_EQ(r.status, 0) << r.output;
    auto job = RefArgs(sets[i], out + ".ref");
    if (i > 0) ref.push_back("::");
    // begin() + 1 skips each job's own "image", since ref already starts with it.
    ref.insert(ref.end(), job.begin() + 1, job.end());
  }
  RefOk(ref);
  for (size_t i = 0; i < sets.size(); ++i) {
    const std::string out = dir.file("img" + std::to_string(i));
    auto cmp = Tool({"cmp", out, out + ".ref"});
    EXPECT_EQ(cmp.status, 0) << cmp.output << " part set " << i;
    ExpectCompanions(out, ReadFile(out));
  }
}

// Only the first five arguments are rearranged. The BL2 is copied into the temporary directory so
// the default name lands there, and the listing at the end shows that the extra options wrote no
// other file.
TEST(BootMake, DefaultNameAndBootmk) {
  // Without --output the image is named after the BL2 with ".pkg"; bootmk
  // runs the same assembly, `bl3x`, `input` and `level` change nothing.
  TempDir dir;
  WriteFile(dir.file("bl2"), ReadFile(Parts::Get().file("bl2")));
  PartSet s{{"bl31", "bl32"}, {{1, "ddr0"}}};
  auto args = EngineArgs(s, dir.file("x"));
  args[0] = "--bootmk";
  args[2] = dir.file("bl2");
  args.erase(args.begin() + 3, args.begin() + 5);
  args.insert(args.end(), {"--level", "v3", "--bl3x", "x", "--input", "y"});
  auto r = Engine(args);
  ASSERT_EQ(r.status, 0) << r.output;
  RefOk(RefArgs(s, dir.file("ref")));
  EXPECT_EQ(ReadFile(dir.file("bl2.pkg")), ReadFile(dir.file("ref")));
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"bl2", "bl2.pkg", "bl2.pkg.sd.bin", "bl2.pkg.usb.bl2",
                                                           "bl2.pkg.usb.tpl", "ref"}));
}

TEST(BootMake, UsbBl2TailIsCompressedBehindTheImage) {
  TempDir dir;
  // Half random and half one repeated letter, so the lz4 tail is shorter than the 40000 bytes it
  // holds.
  const std::string usb = RandomBytes(20000, 7) + std::string(20000, 'A');
  WriteFile(dir.file("usb"), usb);
  PartSet s{{"bl33"}, {}};
  auto args = EngineArgs(s, dir.file("img"));
  args.insert(args.end(), {"--bl2usb", dir.file("usb")});
  auto r = Engine(args);
  ASSERT_EQ(r.status, 0) << r.output;
  RefOk(RefArgs(s, dir.file("ref")));
  std::string img = ReadFile(dir.file("img")), ref = ReadFile(dir.file("ref"));
  ASSERT_GT(img.size(), ref.size());
  // Only the first 16 bytes, where the Bl2uRecord goes, may differ from the reference before the
  // appended tail.
  EXPECT_EQ(img.substr(16, ref.size() - 16), ref.substr(16));
  // Bl2uRecord: "BL2U", offset of the tail, its 16-aligned length, "BL2U".
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(img[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(img[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(img[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(img[at + 3])) << 24;
  };
  EXPECT_EQ(img.substr(0, 4), "BL2U");
  EXPECT_EQ(img.substr(12, 4), "BL2U");
  // The tail starts exactly where the reference image ends, and its length runs to the end of the
  // file.
  EXPECT_EQ(u32(4), ref.size());
  EXPECT_EQ(u32(8), img.size() - ref.size());
  EXPECT_EQ(u32(8) % 16, 0u);
  WriteFile(dir.file("tail"), img.substr(ref.size()));
  auto lz = PayloadCheck({"lz4", dir.file("tail"), dir.file("raw")});
  ASSERT_EQ(lz.status, 0) << lz.output;
  EXPECT_EQ(ReadFile(dir.file("raw")), usb);
  EXPECT_EQ(ReadFile(dir.file("img.usb.bl2")), usb);  // the USB BL2 replaces the first 64 KiB
  EXPECT_EQ(ReadFile(dir.file("img.usb.tpl")), img.substr(65536));
}

// A USB BL2 of 65537 bytes, one more than 64 KiB, adds no tail and no record. The image then
// equals the reference, and .usb.bl2 is the image's own first 64 KiB, not the USB file.
TEST(BootMake, LargeUsbBl2AddsNoTail) {
  TempDir dir;
  WriteFile(dir.file("usb"), RandomBytes(65537, 8));
  PartSet s{{"bl30"}, {}};
  auto args = EngineArgs(s, dir.file("img"));
  args.insert(args.end(), {"--bl2usb", dir.file("usb")});
  ASSERT_EQ(Engine(args).status, 0);
  RefOk(RefArgs(s, dir.file("ref")));
  EXPECT_EQ(ReadFile(dir.file("img")), ReadFile(dir.file("ref")));
  ExpectCompanions(dir.file("img"), ReadFile(dir.file("img")));
}

TEST(BootMake, RefusedInputsFailWithTheirCodeAndLeaveNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    int code;
  };
  TempDir dir;
  const Parts& p = Parts::Get();
  std::string bad_digest = ReadFile(p.file("ddr0"));
  // One flipped bit in the body keeps the blob's size and magic, so only the digest check can
  // catch it.
  bad_digest[200] ^= 1;
  WriteFile(dir.file("ddr_digest"), bad_digest);
  std::string bad_magic = ReadFile(p.file("ddr0"));
  bad_magic[32] = 'X';
  WriteFile(dir.file("ddr_magic"), bad_magic);
  // 95 bytes, too few to hold a blob.
  WriteFile(dir.file("ddr_short"), std::string(95, '\0'));
  // One byte less than 64 KiB.
  WriteFile(dir.file("short_bl2"), std::string(65535, 'x'));
  // Exactly the 1168 + 656 leading bytes of a part with no payload after them, which is where
  // BootSplit takes the BL33 data from below.
  WriteFile(dir.file("tiny_part"), std::string(1168 + 656, 'x'));
  WriteFile(dir.file("zero_key"), std::string(6976, '\0'));
  WriteFile(dir.file("not_a_key"), "not a key\n");
  WriteFile(dir.file("empty"), "");
  const std::string bare_key = NedKey(OpensslKey::Get(1024), dir, "user").ned;  // 4680 bytes, no AES key
  const std::vector<Case> cases = {
      {"ddr digest", {"--ddrfw0", dir.file("ddr_digest")}, kBootDdrBadDigest},
      {"ddr magic", {"--ddrfw2", dir.file("ddr_magic")}, kBootDdrBadMagic},
      {"ddr short", {"--ddrfw2", dir.file("ddr_short")}, kBootDdrShort},
      {"ddr missing", {"--ddrfw5", dir.file("nope")}, kBootDdrMissing},
      {"part missing", {"--bl32", dir.file("nope")}, kBootPartMissing},
      {"bl30 without payload", {"--bl30", dir.file("tiny_part")}, kBootPartShort},
      {"key missing", {"--userkey", dir.file("nope")}, kBootKeyMissing},
      {"key does not load", {"--userkey", dir.file("not_a_key")}, kBootKeyLoadFailed},
      {"key without modulus", {"--userkey", dir.file("zero_key")}, kBootKeyBadLength},
      {"key file without AES key", {"--userkey", bare_key}, kBootKeyNoAesKey},
      {"usb missing", {"--bl2usb", dir.file("nope")}, kBootUsbMissing},
      {"usb empty", {"--bl2usb", dir.file("empty")}, kBootUsbEmpty},
  };
  const auto before = ListDir(dir.path());
  for (const Case& c : cases) {
    // The base command is valid, so each case fails only through the one bad input it adds.
    std::vector<std::string> args{"--bootmk3", "--bl2", p.file("bl2"), "--bl31", p.file("bl31"), "--output",
                                  dir.file("out")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = Engine(args);
    EXPECT_EQ(r.status, c.code) << c.what << ": " << r.output;
    // The error line must come before the fail line.
    EXPECT_LT(r.output.find("qvl log: error! ["), r.output.find(" fail[")) << c.what << ": " << r.output;
    EXPECT_EQ(ListDir(dir.path()), before) << c.what;
  }
  // The short BL2 and the missing --bl2 cannot use the base command, which already names a BL2.
  // The second run has no --output, and the listing still must not change.
  auto r = Engine({"--bootmk3", "--bl2", dir.file("short_bl2"), "--output", dir.file("out")});
  EXPECT_EQ(r.status, kBootBl2Short);
  EXPECT_NE(r.output.find("qvl log: error! [" + dir.file("short_bl2") + "] is 65535 bytes, no BL2 package"),
            std::string::npos)
      << r.output;
  r = Engine({"--bootmk3", "--bl30", p.file("bl30")});
  EXPECT_EQ(r.status, kBootNoBl2);
  EXPECT_EQ(ListDir(dir.path()), before);
}

TEST(BootMake, SignedImageEqualsTheReferenceButForTheSignature) {
  TempDir dir;
  const OpensslKey& k = OpensslKey::Get(2048);
  TestKey user = NedKey(k, dir, "user");
  const std::string aes = RandomBytes(32, 99);
  TestPackage pkg = MakePackage(dir, "pkg", user, user, aes);
  PartSet s{{"bl30", "bl31", "bl32", "bl33"}, {{0, "ddr0"}}};
  WriteFile(dir.file("bl2"), ReadFile(Parts::Get().file("bl2")));
  // With the output name erased, a run with a key writes the BL2 name plus ".encrypt".
  auto args = EngineArgs(s, "");
  args[2] = dir.file("bl2");
  args.erase(args.begin() + 3, args.begin() + 5);
  args.insert(args.end(), {"--userkey", pkg.path});
  auto r = Engine(args);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string out = dir.file("bl2.encrypt");  // the default name with a key
  auto refargs = RefArgs(s, dir.file("ref"));
  refargs.push_back("aes=" + Hex(aes));
  RefOk(refargs);
  std::string img = ReadFile(out), ref = ReadFile(dir.file("ref"));
  ASSERT_EQ(img.size(), ref.size() + 512);  // the UpgradeSignature at the end
  const std::string content = img.substr(0, ref.size());
  // The 16 KiB firmware header at 0x10000 is decrypted with the package's AES key and a zero IV.
  std::string header = OpensslAes(dir, content.substr(0x10000, 16384), aes, std::string(16, '\0'), false);
  ASSERT_EQ(header.size(), 16384u);
  // The header's bytes 16 up to its last 256 are what the signature covers, and the last 256
  // bytes, the size of a 2048-bit signature, are the signature.
  WriteFile(dir.file("signed"), header.substr(16, 16384 - 256 - 16));
  WriteFile(dir.file("sig"), header.substr(16384 - 256));
  auto v = Openssl({"dgst", "-sha256", "-verify", k.pub_pem(), "-signature", dir.file("sig"), dir.file("signed")});
  EXPECT_EQ(v.status, 0) << v.output;
  std::string plain = content;
  // With the header decrypted and its signature zeroed, the image must be the unsigned reference.
  plain.replace(0x10000, 16384, header.substr(0, 16384 - 256) + std::string(256, '\0'));
  EXPECT_TRUE(plain == ref) << "signed image differs from the reference";
  ExpectCompanions(out, content);
  // chk checks the trailer against the same package, so the header, parts and trailer all come
  // from one key.
  auto chk = Engine({"--upgsig", "--input", out, "--qvluserkey", pkg.path, "--option", "chk"});
  EXPECT_EQ(chk.status, 0) << chk.output;
}

TEST(BootSplit, PartsOfAnAssembledImageComeBackAsTheSignersTakeThem) {
  TempDir dir;
  const Parts& p = Parts::Get();
  // A BL30 whose area holds a BL30 package: 16 bytes, "@QVL" block with the
  // payload size at block offset 56, payload at 4096, then the BL3x padding.
  const std::string raw30 = RandomBytes(1024, 5);
  std::string inner = RandomBytes(16, 6) + "@QVL" + std::string(4096 - 20, '\0') + raw30;
  inner[16 + 56] = 0x00;
  // Bytes 0x00, 0x04 stored little-endian give 0x0400 = 1024, the payload size.
  inner[16 + 57] = 0x04;  // 1024
  // 1824 filler bytes before the package and 368 zero bytes of padding after it.
  WriteFile(dir.file("bl30"), std::string(1168 + 656, 'k') + inner + std::string(368, '\0'));
  const std::string usb = RandomBytes(3000, 4);
  WriteFile(dir.file("usb"), usb);
  auto r = Engine({"--bootmk3", "--bl2", p.file("bl2"), "--bl30", dir.file("bl30"), "--bl31", p.file("bl31"),
                   "--bl32", p.file("bl32"), "--bl33", p.file("bl33"), "--bl2usb", dir.file("usb"), "--output",
                   dir.file("img")});
  ASSERT_EQ(r.status, 0) << r.output;
  BootSplit split;
  ASSERT_EQ(qvl_boot_split(Bytes(ReadFile(dir.file("img"))), &split), 0);
  ASSERT_EQ(split.parts.size(), 4u);
  EXPECT_EQ(split.parts[0].type, "bl30");
  // Only the BL30 payload comes back, without the package around it.
  EXPECT_EQ(Str(split.parts[0].data), raw30);
  for (size_t i = 1; i < 4; ++i) {
    const std::string name = "bl3" + std::to_string(i);
    const std::string pkg = ReadFile(p.file(name));
    EXPECT_EQ(split.parts[i].type, name);
    EXPECT_EQ(split.parts[i].entry, i);
    if (name == "bl33") {
      EXPECT_EQ(Str(split.parts[i].data), pkg.substr(1168 + 656));
      continue;
    }
    // 512-byte area with the ImageInfoHeader rebuilt from the descriptor the
    // info block carried (values 1, 2, 3 of 8 bytes, 4 and 5 of 4).
    const std::string d = pkg.substr(16, 32), got = Str(split.parts[i].data);
    std::string want(512, '\0');
    want.replace(0, 4, std::string("\x65\x87\x34\x12", 4));
    want.replace(8, 16, d.substr(0, 16));
    want.replace(24, 4, d.substr(24, 4));
    want.replace(32, 8, d.substr(16, 8));
    want.replace(40, 4, d.substr(28, 4));
    EXPECT_EQ(got.substr(0, 512), want) << name;
    // The payload follows the 256-byte info block and the 1824 leading bytes.
    EXPECT_EQ(got.substr(512), pkg.substr(256 + 1168 + 656)) << name;
  }
  ASSERT_TRUE(split.has_usb_bl2);
  EXPECT_EQ(Str(split.usb_bl2), usb);
}

TEST(BootSplit, DamagedOrSecuredImagesAreRefused) {
  TempDir dir;
  const Parts& p = Parts::Get();
  auto r = Engine({"--bootmk3", "--bl2", p.file("bl2"), "--bl31", p.file("bl31"), "--bl33", p.file("bl33"),
                   "--output", dir.file("img")});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<uint8_t> img = Bytes(ReadFile(dir.file("img")));
  BootSplit split;
  auto with = [&](size_t at, uint8_t v) {
    auto m = img;
    m[at] = v;
    return m;
  };
  // Entries are 40 bytes each from header byte 32, and BL33's is entry 3. Its offset is the 8-byte
  // value at entry byte 16 and its size at 24.
  const size_t hdr = 0x10000, bl33 = hdr + 32 + 3 * 40;
  // A single changed byte 16 already marks the header as secured.
  EXPECT_EQ(qvl_boot_split(with(hdr + 16, 0x02), &split), kSplitSecured);
  EXPECT_EQ(qvl_boot_split(with(bl33 + 16 + 7, 0x80), &split), kSplitPartPastEnd);  // offset 2^63
  EXPECT_EQ(qvl_boot_split(with(bl33 + 24 + 7, 0x80), &split), kSplitPartPastEnd);  // size 2^63
  // Clearing the offset's second byte brings the part's offset down into the header, which the
  // split refuses.
  EXPECT_EQ(qvl_boot_split(with(bl33 + 16 + 1, 0x00), &split), kSplitPartPastEnd);  // inside the header
  // One byte short puts the last part's end past the image.
  EXPECT_EQ(qvl_boot_split(std::vector<uint8_t>(img.begin(), img.end() - 1), &split), kSplitPartPastEnd);
  EXPECT_EQ(qvl_boot_split(std::vector<uint8_t>(img.begin(), img.begin() + hdr + 100), &split), kSplitNoHeader);
  // The AES layer of a secured image hides the name.
  auto enc = OpensslAes(dir, Str(img).substr(hdr, 16384), std::string(32, 'k'), std::string(16, '\0'), true);
  auto secured = img;
  std::copy(enc.begin(), enc.end(), secured.begin() + hdr);
  EXPECT_EQ(qvl_boot_split(secured, &split), kSplitSecured);
  ASSERT_EQ(qvl_boot_split(img, &split), 0);
  // Only BL31 and BL33 went into this image.
  EXPECT_EQ(split.parts.size(), 2u);
  EXPECT_FALSE(split.has_usb_bl2);
}

TEST(BootSplit, RandomBitFlipsAndTruncationsNeverCrash) {
  // Run under the sanitizers: every offset and size the split reads from the
  // image must be bounded, whatever the image holds.
  TempDir dir;
  const Parts& p = Parts::Get();
  WriteFile(dir.file("usb"), RandomBytes(5000, 2));
  auto r = Engine({"--bootmk3", "--bl2", p.file("bl2"), "--bl30", p.file("bl30"), "--bl31", p.file("bl31"),
                   "--bl33", p.file("bl33"), "--ddrfw0", p.file("ddr0"), "--bl2usb", dir.file("usb"), "--output",
                   dir.file("img")});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<uint8_t> img = Bytes(ReadFile(dir.file("img")));
  // The fixed seed repeats the same 100 mutations on every run.
  std::mt19937 gen(1234);
  auto pick = [&](size_t n) { return static_cast<size_t>(gen() % n); };
  // The tail's offset is read from bytes 4..8 of the Bl2uRecord.
  const size_t tail = qvl::get_le32(img.data() + 4);
  for (int round = 0; round < 100; ++round) {
    auto m = img;
    // One round in four truncates the image at a random length instead of flipping bits.
    if (round % 4 == 3) {
      m.resize(pick(m.size()));
    } else {
      // Mostly the fields the split reads: the Bl2uRecord, the header's
      // entries and key blocks, the USB BL2's Lz4cHeader.
      const size_t regions[][2] = {{0, 16}, {0x10000, 0x10000 + 392 + 4 * 1128}, {tail, tail + 128}, {0, img.size()}};
      for (int flips = 1 + pick(4); flips > 0; --flips) {
        const auto& reg = regions[pick(4)];
        m[reg[0] + pick(reg[1] - reg[0])] ^= static_cast<uint8_t>(1u << pick(8));
      }
    }
    BootSplit split;
    int rc = qvl_boot_split(m, &split);
    // The return code is not checked; a part's data may exceed the image only by the 512-byte area
    // the split rebuilds for a part.
    for (const BootSplitPart& part : split.parts) EXPECT_LE(part.data.size(), m.size() + 512) << rc;
  }
}
