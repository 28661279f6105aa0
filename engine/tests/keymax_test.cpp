// keysig / keysig3 and the signed container, checked against openssl and an
// independent python rebuild of the key matrices.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto_tools.h"
#include "key_fixtures.h"
#include "key_matrix.h"
#include "le_bytes.h"
#include "signed_block.h"
#include "signed_container.h"
#include "test_tools.h"

using enginetest::Engine;
using enginetest::ListDir;
using enginetest::OpensslKey;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Distinct keys of one size come from distinct public exponents.
const unsigned long kExponents[] = {65537, 3, 0x1374B, 17};

// which picks the exponent from kExponents, so keys of one size given different indices are
// different keys; index 0 is 65537.
std::string KeyIn(const TempDir& dir, const std::string& name, int bits, const std::string& form, int which = 0) {
  return enginetest::FixtureKeyIn(dir, name, bits, form, kExponents[which]);
}

// Runs keytool.py with the test python, expects it to succeed and returns only the first line it
// prints.
std::string Keytool(const std::vector<std::string>& args) {
  std::vector<std::string> full = {enginetest::kPython, std::string(ENGINE_TEST_DIR) + "/keytool.py"};
  full.insert(full.end(), args.begin(), args.end());
  auto r = enginetest::Tool(full);
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output.substr(0, r.output.find('\n'));
}

// Little-endian 32-bit value at byte offset at of s.
uint32_t Le32(const std::string& s, size_t at) { return qvl::get_le32(reinterpret_cast<const unsigned char*>(s.data()) + at); }

// Verifies the RSA signature of the block in a signed file with openssl:
// signed bytes = header (64) + block from the hashed-data offset on.
void ExpectOpensslVerifies(const TempDir& dir, const std::string& file, const std::string& pub_pem) {
  // Drops the prefix in front of the block; the word at 28 is the hashed-data offset, and the
  // signature is the bytes from 64 up to it, so for 2048 bits an offset of 320 gives 256 signature
  // bytes.
  const std::string block = file.substr(kSignedPrefixSize);
  const uint32_t hashed = Le32(block, 28);
  const size_t key_len = hashed - 64;
  WriteFile(dir.file("signed.bin"), block.substr(0, 64) + block.substr(hashed));
  WriteFile(dir.file("sig.bin"), block.substr(64, key_len));
  auto r = enginetest::Openssl({"dgst", "-sha256", "-verify", pub_pem, "-signature", dir.file("sig.bin"),
                                dir.file("signed.bin")});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Verified OK"), std::string::npos) << r.output;
  // Deleted so later listings of the test folder do not show them.
  remove(dir.file("signed.bin").c_str());
  remove(dir.file("sig.bin").c_str());
}

}  // namespace

// The hashed offset is 64 plus the key length: 64 + 128 = 192, 64 + 256 = 320 and 64 + 512 = 576.
// The file is 16 zero bytes plus a 2248-byte block. The key area at 576 is 1256 bytes long, ending
// at 1832, where the matrix area begins: 1832 + 16 = 1848 in the file, 416 bytes of two 208-byte
// matrices.
TEST(Keysig, KeymaxForEveryKeySizeVerifiesWithOpenssl) {
  struct Case {
    int bits;
    uint32_t hashed_offset, key_type;
  } cases[] = {{1024, 192, 1}, {2048, 320, 2}, {4096, 576, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    TempDir dir;
    const std::string root = KeyIn(dir, "root.k2a", c.bits, "ned"), user = KeyIn(dir, "user.k2a", c.bits, "ned", 1);
    auto r = Engine({"--keysig", "--rkey1", root, "--ukey1", user, "--skey", root, "--output", dir.file("km.sig")});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string km = ReadFile(dir.file("km.sig"));
    ASSERT_EQ(km.size(), 2264u);
    EXPECT_EQ(km.substr(0, 16), std::string(16, '\0'));
    const std::string b = km.substr(16);
    EXPECT_EQ(b.substr(0, 4), "@QVL");
    // total, sizes, signer index, fixed bytes, signature type/offset/size
    EXPECT_EQ(Le32(b, 4), 2248u);
    EXPECT_EQ(b.substr(8, 4), std::string("\x40\x00\x01\x01", 4));
    EXPECT_EQ(Le32(b, 16), 1u);
    EXPECT_EQ(Le32(b, 20), 64u);
    EXPECT_EQ(Le32(b, 24), 512u);
    EXPECT_EQ(Le32(b, 28), c.hashed_offset);
    EXPECT_EQ(Le32(b, 32), c.key_type);
    EXPECT_EQ(Le32(b, 36), 576u);
    EXPECT_EQ(Le32(b, 40), 1256u);
    EXPECT_EQ(Le32(b, 44), 2248u - c.hashed_offset);
    EXPECT_EQ(Le32(b, 52), 1832u);
    EXPECT_EQ(Le32(b, 56), 416u);
    // Key area: the full-key entry of the signer, then its blob at 624.
    EXPECT_EQ(b.substr(576, 4), "@KEY");
    EXPECT_EQ(Le32(b, 580), 48u + 1076u);
    // The entry header is 48 bytes, so the blob starts at 576 + 48 = 624; the 1036 bytes after its
    // first 40 (1076 - 40) must match keytool's minrsa.
    EXPECT_EQ(enginetest::Hex(b.substr(624 + 40, 1036)), Keytool({"minrsa", root}));
    ExpectOpensslVerifies(dir, km, OpensslKey::Get(c.bits, kExponents[0]).pub_pem());
    // Both matrices rebuilt byte for byte from the key files.
    EXPECT_EQ(enginetest::Hex(km.substr(1848, 208)), Keytool({"matrix", root, root, root, root}));
    EXPECT_EQ(enginetest::Hex(km.substr(2056, 208)), Keytool({"matrix", user, user, user, user}));
    // Only the output and the two keys may be left in the folder.
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"km.sig", "root.k2a", "user.k2a"}));
  }
}

TEST(Keysig, FourRootKeysAndTheSignerPosition) {
  TempDir dir;
  std::string roots[4];
  for (int i = 0; i < 4; ++i) roots[i] = KeyIn(dir, "r" + std::to_string(i) + ".k2a", 2048, "ned", i);
  // The exponent index 1 keeps the user key distinct from roots[0] to roots[3], which use indices
  // 0 to 3.
  const std::string user = KeyIn(dir, "u.k2e", 2048, "nex", 1);  // a public user key is enough
  auto r = Engine({"--keysig3", "--rkey1", roots[0], "--rkey2", roots[1], "--rkey3", roots[2], "--rkey4", roots[3],
                   "--ukey1", user, "--skey", roots[2], "--output", dir.file("km.sig")});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string km = ReadFile(dir.file("km.sig"));
  // Byte 9 of the block holds the signer's position among the root keys, 2 for roots[2]; with a
  // single root it is 0, as in the fixed bytes of the first test.
  EXPECT_EQ(static_cast<unsigned char>(km[16 + 9]), 2u);
  EXPECT_EQ(enginetest::Hex(km.substr(1848, 208)), Keytool({"matrix", roots[0], roots[1], roots[2], roots[3]}));
  // The signature must verify with the public key of roots[2], the one made with kExponents[2].
  ExpectOpensslVerifies(dir, km, OpensslKey::Get(2048, kExponents[2]).pub_pem());
  // The root-key hash of the efuses.
  uint8_t hash[32];
  // The hash the efuses hold must equal keytool's hash of the four root keys.
  ASSERT_EQ(qvl_load_sha2_from_keymax(reinterpret_cast<const uint8_t*>(km.data()), hash, true), 0);
  EXPECT_EQ(enginetest::Hex(std::string(reinterpret_cast<char*>(hash), 32)),
            Keytool({"roothash", roots[0], roots[1], roots[2], roots[3]}));
}

// The ned and nex forms of one key must give the same root matrix. The nxd form has a random E, so
// its matrix entry differs, the ned signer finds no entry of its own, and keysig must fail without
// writing.
TEST(Keysig, PublicAndFullFormsGiveOneMatrixThePrivateFormAnother) {
  TempDir dir;
  const std::string ned = KeyIn(dir, "k.k2a", 2048, "ned"), nex = KeyIn(dir, "k.k2e", 2048, "nex"),
                    nxd = KeyIn(dir, "k.k2d", 2048, "nxd"), user = KeyIn(dir, "u.k2a", 2048, "ned", 1);
  ASSERT_EQ(Engine({"--keysig", "--rkey1", ned, "--ukey1", user, "--skey", ned, "--output", dir.file("a")}).status, 0);
  ASSERT_EQ(Engine({"--keysig", "--rkey1", nex, "--ukey1", user, "--skey", ned, "--output", dir.file("b")}).status, 0);
  EXPECT_EQ(ReadFile(dir.file("a")).substr(1848, 208), ReadFile(dir.file("b")).substr(1848, 208));
  // NXD roots carry a random E record: other entries, which the NED signer does not match.
  auto r = Engine({"--keysig", "--rkey1", nxd, "--ukey1", user, "--skey", ned, "--output", dir.file("c")});
  EXPECT_NE(r.status, 0);
  EXPECT_FALSE(FileExists(dir.file("c")));
  EXPECT_NE(Keytool({"entry", nxd}), Keytool({"entry", ned}));
}

TEST(Keysig, RefusalsLeaveNoOutputAndNoTemp) {
  TempDir dir;
  const std::string root = KeyIn(dir, "r.k2a", 2048, "ned"), nex = KeyIn(dir, "r.k2e", 2048, "nex"),
                    user = KeyIn(dir, "u.k2a", 2048, "ned", 1), txt = KeyIn(dir, "r.k2t", 2048, "txt"),
                    three = KeyIn(dir, "r.k3", 2048, "three1920");
  // Taken after all keys are written, so any file a refused run leaves behind shows up.
  const auto before = ListDir(dir.path());
  const std::string user_bytes = ReadFile(user);
  const std::string out = dir.file("km.sig");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"too few arguments", {"--keysig", "--rkey1", root, "--output", out}, nullptr},
      {"no user key", {"--keysig", "--rkey1", root, "--skey", root, "--output", out}, "Illegal key file"},
      {"missing root key", {"--keysig", "--rkey1", dir.file("none"), "--ukey1", user, "--skey", root, "--output", out},
       "qvl log: error! Illegal key file"},
      {"text key the blob builder refuses",
       {"--keysig", "--rkey1", txt, "--ukey1", user, "--skey", root, "--output", out},
       "qvl log: error! Illegal key file"},
      {"1920-byte key the blob builder refuses",
       {"--keysig", "--rkey1", root, "--ukey1", three, "--skey", root, "--output", out},
       "qvl log: error! Illegal key file"},
      {"public skey", {"--keysig", "--rkey1", root, "--ukey1", user, "--skey", nex, "--output", out}, nullptr},
      {"user key as skey", {"--keysig", "--rkey1", root, "--ukey1", user, "--skey", user, "--output", out}, nullptr},
      {"no output", {"--keysig", "--rkey1", root, "--ukey1", user, "--skey", root, "--level", "1"}, nullptr},
      {"output is a key", {"--keysig", "--rkey1", root, "--ukey1", user, "--skey", root, "--output", user}, nullptr},
  };
  for (const auto& c : cases) {
    auto r = Engine(c.args);
    EXPECT_NE(r.status, 0) << c.what;
    // Every refusal must print "keysig fail[", and a case that names a message must print that
    // too.
    EXPECT_NE(r.output.find("keysig fail["), std::string::npos) << c.what << ": " << r.output;
    if (c.message) {
      EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
    }
  }
  EXPECT_EQ(ListDir(dir.path()), before);
  EXPECT_EQ(ReadFile(user), user_bytes);  // the output that named it was refused before writing

  // "bl2.encrypt" fixes the payload at 0xB000 bytes: no room for the key.
  auto r = Engine({"--keysig", "--rkey1", root, "--ukey1", user, "--skey", root, "--output", "bl2.encrypt"},
                  dir.path());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("qvl log : fatal error! block here..."), std::string::npos) << r.output;
  EXPECT_FALSE(FileExists(dir.file("bl2.encrypt")));
}

TEST(SignedContainer, PayloadRoomAndUnsignedBlocks) {
  TempDir dir;
  const std::string root = KeyIn(dir, "r.k2a", 2048, "ned");
  // The generic writer with a key signs only matrices that list the key; the
  // room rule is shown on the in-memory form.
  std::vector<uint8_t> file;
  // A 528-byte payload still fits the 2264-byte file and 529 does not; with "bl2.encrypt" as the
  // name, even 100 bytes does not fit.
  EXPECT_EQ(qvl_signed_file_bytes(std::vector<uint8_t>(528, 1), root, "x", 0, &file), 0);
  EXPECT_EQ(file.size(), 2264u);
  EXPECT_EQ(qvl_signed_file_bytes(std::vector<uint8_t>(529, 1), root, "x", 0, &file), kSigKeyAreaTooSmall);
  EXPECT_EQ(qvl_signed_file_bytes(std::vector<uint8_t>(100, 1), root, "bl2.encrypt", 0, &file), kSigKeyAreaTooSmall);

  // Unsigned: 4080 + P bytes, the digest at the start of the signature area.
  const std::string payload = enginetest::RandomBytes(100, 3);
  WriteFile(dir.file("in"), payload);
  ASSERT_EQ(qvl_signature_file_fix_v3(dir.file("in"), "", ""), 0);
  const std::string pkg = ReadFile(dir.file("in.pkg"));
  // The 100 payload bytes take 112 bytes of the file, which is 100 rounded up to a multiple of 16.
  ASSERT_EQ(pkg.size(), 16u + 4080u + 112u);
  const std::string b = pkg.substr(16);
  // 0 at 16 marks a block with no signer; keysig writes 1 there.
  EXPECT_EQ(Le32(b, 16), 0u);
  EXPECT_EQ(Le32(b, 28), 96u);  // 64 + the 32 digest bytes
  EXPECT_EQ(Le32(b, 40), 3504u);
  EXPECT_EQ(b.substr(4080, 100), payload);
  // The digest covers the 64-byte header and everything after the 32 digest bytes.
  EXPECT_EQ(enginetest::Hex(b.substr(64, 32)), enginetest::Sha256(b.substr(0, 64) + b.substr(96)));
  // Every byte outside the signature counts.
  uint8_t d1[32], d2[32];
  std::vector<uint8_t> bytes(b.begin(), b.end());
  ASSERT_EQ(qvl_signed_block_digest(bytes.data(), bytes.size(), d1), 0);
  // One bit is flipped in the header, in two later places and in the last byte; each flip must
  // change the digest, and the bit is put back before the next one.
  for (size_t at : {size_t{5}, size_t{100}, size_t{600}, bytes.size() - 1}) {
    bytes[at] ^= 1;
    ASSERT_EQ(qvl_signed_block_digest(bytes.data(), bytes.size(), d2), 0);
    EXPECT_NE(std::memcmp(d1, d2, 32), 0) << at;
    bytes[at] ^= 1;
  }
  // An output path equal to the input is refused, and the input keeps the payload it held.
  EXPECT_EQ(qvl_signature_file_fix_v3(dir.file("in"), "", dir.file("in")), kSigOutputIsInput);
  EXPECT_EQ(ReadFile(dir.file("in")), payload);
}

// A zeroed keymax gets a root matrix at 1848 with four entries of magic "@KEY" and type 6, and a
// hash starting 0x5A in entry 3. A total size of 16 is refused and 0x4000 accepted, a type of 4 is
// refused, and the user matrix, still all zeros, fails on its magic.
TEST(KeyMatrixCheck, HeaderChecksAndBoundedMatch) {
  std::string km(2264, '\0');
  KeyMatrix m;
  qvl_key_matrix_init(&m);
  for (auto& e : m.entries) {
    std::memcpy(e.magic, "@KEY", 4);
    e.type = 6;
  }
  m.entries[3].hash[0] = 0x5A;
  auto put = [&](const KeyMatrix& x) { std::memcpy(&km[1848], &x, sizeof x); };
  uint8_t hash[32];
  const auto* kp = reinterpret_cast<const uint8_t*>(km.data());
  put(m);
  EXPECT_EQ(qvl_load_sha2_from_keymax(kp, hash, true), 0);
  KeyMatrix t = m;
  t.total_size = 16;
  put(t);
  EXPECT_EQ(qvl_load_sha2_from_keymax(kp, hash, true), kKmxBadTotalSize);
  t.total_size = 0x4000;
  put(t);
  EXPECT_EQ(qvl_load_sha2_from_keymax(kp, hash, true), 0);
  t = m;
  t.entries[1].type = 4;
  put(t);
  EXPECT_EQ(qvl_load_sha2_from_keymax(kp, hash, true), kKmxBadEntryType);
  EXPECT_EQ(qvl_load_sha2_from_keymax(kp, hash, false), kKmxBadMagic);  // user matrix still zero

  // A count byte of 255 must not walk past the four entries.
  uint8_t want[32] = {0x5A};
  int pos = -1;
  t = m;
  t.entry_count = 255;
  // Even with a count of 255 the search covers only the four entries and finds the hash in entry
  // 3.
  EXPECT_EQ(qvl_key_match_check(&t, want, &pos), 0);
  EXPECT_EQ(pos, 3);
  t.entry_count = 2;
  // A count of 2 limits the search to entries 0 and 1, so the hash in entry 3 is not found.
  EXPECT_EQ(qvl_key_match_check(&t, want, &pos), -1);
}
