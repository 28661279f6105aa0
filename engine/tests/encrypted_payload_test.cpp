/*
 * Tests the payload writer qvl_bl3_enc_file, its reader qvl_dec_bl3_file and the in-memory
 * qvl_payload_seal and qvl_payload_open. Results are checked against the PayloadCheck reader,
 * openssl and the lz4 tool. In the layout these tests rely on, a 512-byte block comes first, with
 * the AES key at 64..95 and the IV at 96..111. After it come the input bytes, zero-padded to a
 * multiple of 512 and encrypted. The tests also cover where the key comes from, an image-info
 * header, lz4 compression and file modes, and check that each refusal leaves no file behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "control_block.h"
#include "crypto_tools.h"
#include "encrypted_payload.h"
#include "file_helpers.h"
#include "run_program.h"

using enginetest::ListDir;
using enginetest::PayloadCheck;
using enginetest::RandomBytes;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Rounds the size up to a multiple of 512 with zero bytes: 1 becomes 512, 1025 becomes 1536, and 0
// stays 0.
std::string ZeroPad512(std::string s) {
  s.resize((s.size() + 511) / 512 * 512, '\0');
  return s;
}

// Decodes `payload` with the independent reader; returns the plain L bytes
// and the reader's summary line in `summary`.
std::string Decode(const TempDir& dir, const std::string& payload, std::string* summary = nullptr) {
  const std::string plain = dir.file("check.plain");
  auto r = PayloadCheck({"decode", payload, plain});
  EXPECT_EQ(r.status, 0) << r.output;
  if (summary) *summary = r.output;
  std::string out = r.status == 0 ? ReadFile(plain) : "";
  // The plain file is removed so that later ListDir checks see only the test's own files.
  remove(plain.c_str());
  return out;
}

// The AES key sits at bytes 64..95 of the leading block.
std::string BlockKey(const std::string& payload_bytes) { return payload_bytes.substr(64, 32); }

}  // namespace

TEST(EncryptedPayload, PlainPayloadsDecryptWithOpenssl) {
  struct Case {
    size_t size;
    size_t padded;
  } cases[] = {{1, 512}, {512, 512}, {1024, 1024}, {1025, 1536}, {70000, 70144}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    TempDir dir;
    const std::string input = RandomBytes(c.size, static_cast<unsigned>(c.size));
    WriteFile(dir.file("part.bin"), input);
    bool written = false;
    // The fifth option field is the compress word. When no output is named, the payload goes to
    // the input path plus ".enc", and written is set once the file exists.
    ASSERT_EQ(qvl_bl3_enc_file({dir.file("part.bin"), "", "", "", ""}, &written), 0);
    EXPECT_TRUE(written);
    const std::string out = ReadFile(dir.file("part.bin.enc"));
    ASSERT_EQ(out.size(), c.padded + 512);
    EXPECT_EQ(Decode(dir, dir.file("part.bin.enc")), ZeroPad512(input));
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"part.bin", "part.bin.enc"}));
    // The block holds the key in the clear: the file is owner-only.
    struct stat st;
    ASSERT_EQ(stat(dir.file("part.bin.enc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST(EncryptedPayload, ExactlyTwoBlocksKeepsTheMoveVisible) {
  // 1024 bytes: block, encrypted bytes 512..1023, encrypted bytes 0..511.
  TempDir dir;
  const std::string input = RandomBytes(1024, 7);
  WriteFile(dir.file("a"), input);
  ASSERT_EQ(qvl_bl3_enc_file({dir.file("a"), "", dir.file("a.out"), "", ""}), 0);
  const std::string out = ReadFile(dir.file("a.out"));
  ASSERT_EQ(out.size(), 1536u);
  // The key and IV are taken from the block so that openssl can encrypt the same input for
  // comparison.
  const std::string key = BlockKey(out), iv = out.substr(96, 16);
  const std::string enc = enginetest::OpensslAes(dir, input, key, iv, true);
  // In the output, the second 512 bytes of the ciphertext come first and the first 512 bytes come
  // last, after the block.
  EXPECT_EQ(out.substr(512, 512), enc.substr(512, 512));
  EXPECT_EQ(out.substr(1024, 512), enc.substr(0, 512));
}

TEST(EncryptedPayload, FreshKeyAndIvPerRun) {
  TempDir dir;
  WriteFile(dir.file("a"), std::string(100, 'x'));
  ASSERT_EQ(qvl_bl3_enc_file({dir.file("a"), "", dir.file("1"), "", ""}), 0);
  ASSERT_EQ(qvl_bl3_enc_file({dir.file("a"), "", dir.file("2"), "", ""}), 0);
  const std::string a = ReadFile(dir.file("1")), b = ReadFile(dir.file("2"));
  // Bytes 64..111 (key and IV) must differ between two runs on the same input, and the key must
  // not be all zero.
  EXPECT_NE(a.substr(64, 48), b.substr(64, 48));
  EXPECT_NE(a.substr(64, 32), std::string(32, '\0'));
}

TEST(EncryptedPayload, ImageInfoHeaderMovesIntoTheBlock) {
  TempDir dir;
  std::string area = RandomBytes(512, 3);
  const uint32_t magic = kImageInfoMagic;
  // With kImageInfoMagic in its first four bytes, the input's first 512 bytes are an area that is
  // not encrypted. Only the 1000-byte body is, padded to 1024. The reader's summary reports the
  // area's first 80 bytes in hex after "info=".
  std::memcpy(&area[0], &magic, 4);
  const std::string body = RandomBytes(1000, 4);
  WriteFile(dir.file("bl31.bin"), area + body);
  ASSERT_EQ(qvl_bl3_enc_file({dir.file("bl31.bin"), "", "", "", ""}), 0);
  std::string summary;
  EXPECT_EQ(Decode(dir, dir.file("bl31.bin.enc"), &summary), ZeroPad512(body));
  EXPECT_NE(summary.find("info=" + enginetest::Hex(area.substr(0, 80))), std::string::npos) << summary;

  // Only the 512-byte area and nothing after it: no payload, no output.
  WriteFile(dir.file("empty.bin"), area);
  EXPECT_EQ(qvl_bl3_enc_file({dir.file("empty.bin"), "", "", "", ""}), kPayloadEmpty);
  EXPECT_FALSE(FileExists(dir.file("empty.bin.enc")));
}

TEST(EncryptedPayload, AesKeySources) {
  TempDir dir;
  WriteFile(dir.file("in"), RandomBytes(3000, 1));
  const std::string aes = RandomBytes(32, 2);
  // This key file is 6976 bytes, and the key used is its last 32 bytes, from offset 6944. A
  // 32-byte file is used as it is.
  const std::string package = RandomBytes(6976 - 32, 5) + RandomBytes(32, 6);
  WriteFile(dir.file("k.aes"), aes);
  WriteFile(dir.file("k.pkg"), package);
  WriteFile(dir.file("k33"), RandomBytes(33, 9));

  ASSERT_EQ(qvl_bl3_enc_file({dir.file("in"), dir.file("k.aes"), dir.file("o1"), "", ""}), 0);
  EXPECT_EQ(BlockKey(ReadFile(dir.file("o1"))), aes);
  ASSERT_EQ(qvl_bl3_enc_file({dir.file("in"), dir.file("k.pkg"), dir.file("o2"), "", ""}), 0);
  EXPECT_EQ(BlockKey(ReadFile(dir.file("o2"))), package.substr(6976 - 32));
  EXPECT_EQ(Decode(dir, dir.file("o2")), ZeroPad512(ReadFile(dir.file("in"))));
  // No key file named: a random key, shown in the block.
  ASSERT_EQ(qvl_bl3_enc_file({dir.file("in"), "", dir.file("o3"), "", ""}), 0);
  EXPECT_NE(BlockKey(ReadFile(dir.file("o3"))), aes);
  // A named key file that is not there, or of the wrong size, fails by name
  // and leaves nothing: a random key would lock the part away.
  const std::pair<std::string, int> refused[] = {{dir.file("nope.aes"), kPayloadAesKeyMissing},
                                                 {dir.file("k33"), kPayloadAesKeyBadSize}};
  for (const auto& [key, code] : refused) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(qvl_bl3_enc_file({dir.file("in"), key, dir.file("o4"), "", ""}), code) << key;
    // The refusal printed on stdout must name the option and the path, as "--aeskey [path]".
    EXPECT_NE(testing::internal::GetCapturedStdout().find("--aeskey [" + key + "]"), std::string::npos) << key;
  }
  // "o4" is missing from the list: neither refused key produced it.
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"in", "k.aes", "k.pkg", "k33", "o1", "o2", "o3"}));
}

TEST(EncryptedPayload, ExistingPayloadIsLeftAlone) {
  TempDir dir;
  WriteFile(dir.file("in"), RandomBytes(800, 1));
  ASSERT_EQ(qvl_bl3_enc_file({dir.file("in"), "", "", "", ""}), 0);
  bool written = true;
  // An input that is already an encrypted payload succeeds with nothing written: written goes
  // false and "twice" is never created.
  EXPECT_EQ(qvl_bl3_enc_file({dir.file("in.enc"), "", dir.file("twice"), "", ""}, &written), 0);
  EXPECT_FALSE(written);
  EXPECT_FALSE(FileExists(dir.file("twice")));
}

TEST(EncryptedPayload, RefusalsLeaveNoFiles) {
  TempDir dir;
  const std::string input = RandomBytes(600, 1);
  WriteFile(dir.file("in"), input);
  WriteFile(dir.file("k.aes"), RandomBytes(32, 2));
  EXPECT_EQ(qvl_bl3_enc_file({dir.file("missing"), "", "", "", ""}), kPayloadNoInput);
  // The output may not be the input or the AES key file. An output in a directory that does not
  // exist fails with kPayloadOutputFailed. The input stays unchanged either way.
  EXPECT_EQ(qvl_bl3_enc_file({dir.file("in"), "", dir.file("in"), "", ""}), kPayloadOutputIsInput);
  EXPECT_EQ(qvl_bl3_enc_file({dir.file("in"), dir.file("k.aes"), dir.file("k.aes"), "", ""}), kPayloadOutputIsInput);
  EXPECT_EQ(qvl_bl3_enc_file({dir.file("in"), "", dir.file("no/such/dir/out"), "", ""}), kPayloadOutputFailed);
  EXPECT_EQ(ReadFile(dir.file("in")), input);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"in", "k.aes"}));
}

TEST(EncryptedPayload, Lz4PayloadsDecompressWithTheLz4Tool) {
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"text", std::string(20000, 'a') + "firmware" + std::string(5000, 'b')},
      {"odd size", RandomBytes(1025, 11)},       // raw digest field stays zero
      {"random 1 MiB", RandomBytes(1 << 20, 12)},  // incompressible: needs the compressor's bound
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.file("in"), c.data);
    // "lz4" compresses the data before encryption. The decoded bytes are an lz4 stream, which the
    // lz4 tool must turn back into the exact input.
    ASSERT_EQ(qvl_bl3_enc_file({dir.file("in"), "", dir.file("out"), "", "lz4"}), 0);
    WriteFile(dir.file("lz4c"), Decode(dir, dir.file("out")));
    auto r = PayloadCheck({"lz4", dir.file("lz4c"), dir.file("raw")});
    ASSERT_EQ(r.status, 0) << r.output;
    // Compared as a bool, so a mismatch does not print megabytes of data.
    EXPECT_TRUE(ReadFile(dir.file("raw")) == c.data);
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"in", "lz4c", "out", "raw"}));
  }
}

TEST(EncryptedPayload, OtherCompressWordsMeanNoCompression) {
  TempDir dir;
  const std::string input(3000, 'z');
  WriteFile(dir.file("in"), input);
  // Only the exact word "lz4" compresses. "LZ4" yields the plain padded payload.
  ASSERT_EQ(qvl_bl3_enc_file({dir.file("in"), "", dir.file("out"), "", "LZ4"}), 0);
  EXPECT_EQ(Decode(dir, dir.file("out")), ZeroPad512(input));
}

TEST(EncryptedPayload, ReaderRestoresThePaddedPayload) {
  TempDir dir;
  const std::string input = RandomBytes(5000, 21);
  WriteFile(dir.file("in"), input);
  ASSERT_EQ(qvl_bl3_enc_file({dir.file("in"), "", "", "", ""}), 0);
  // With no output named, the reader writes "<input>.dec" and returns the zero-padded plain bytes:
  // 5000 bytes come back as 5120.
  ASSERT_EQ(qvl_dec_bl3_file({dir.file("in.enc"), ""}), 0);
  EXPECT_EQ(ReadFile(dir.file("in.enc.dec")), ZeroPad512(input));

  WriteFile(dir.file("odd"), std::string(1000, 'x'));
  // 1000 bytes is not a multiple of 512, so the size is refused before anything is decrypted.
  EXPECT_EQ(qvl_dec_bl3_file({dir.file("odd"), ""}), kPayloadBadSize);
  EXPECT_EQ(qvl_dec_bl3_file({dir.file("in.enc"), dir.file("in.enc")}), kPayloadOutputIsInput);
  // A block claiming more encrypted bytes than the file holds.
  std::string bad = ReadFile(dir.file("in.enc"));
  const uint32_t huge = 0x100000;
  // Bytes 28..31 are overwritten with 0x100000 (1048576) encrypted bytes in host byte order. The
  // file holds only 5632 bytes (512-byte block plus 5120), so decryption fails and no ".dec" file
  // is left.
  std::memcpy(&bad[28], &huge, 4);
  WriteFile(dir.file("bad"), bad);
  EXPECT_EQ(qvl_dec_bl3_file({dir.file("bad"), dir.file("bad.dec")}), kPayloadDecryptFailed);
  EXPECT_FALSE(FileExists(dir.file("bad.dec")));
}

TEST(EncryptedPayload, MemorySealMatchesTheFileFormat) {
  TempDir dir;
  const std::string plain = RandomBytes(512, 31);
  uint8_t key_iv[kAesKeyIvSize];
  // A fixed key and IV, i*7+1, so the test can compare the key the block reports.
  for (size_t i = 0; i < sizeof key_iv; ++i) key_iv[i] = static_cast<uint8_t>(i * 7 + 1);
  std::vector<uint8_t> sealed;
  ASSERT_EQ(qvl_payload_seal(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), key_iv, nullptr, &sealed),
            0);
  // 512 plain bytes seal to 1024: the 512-byte block plus 512 encrypted bytes.
  ASSERT_EQ(sealed.size(), 1024u);
  WriteFile(dir.file("sealed"), std::string(sealed.begin(), sealed.end()));
  EXPECT_EQ(Decode(dir, dir.file("sealed")), plain);

  std::vector<uint8_t> back;
  ControlBlock cb;
  ASSERT_EQ(qvl_payload_open(sealed.data(), sealed.size(), &back, &cb), 0);
  EXPECT_EQ(std::string(back.begin(), back.end()), plain);
  // qvl_payload_open fills the control block, whose aes_key must equal the first 32 bytes of
  // key_iv.
  EXPECT_EQ(std::memcmp(cb.aes_key, key_iv, 32), 0);
  // A changed byte 12 in the block is reported as kPayloadBadSize, and passing nullptr for the
  // control block is allowed.
  sealed[12] = 'X';
  EXPECT_EQ(qvl_payload_open(sealed.data(), sealed.size(), &back, nullptr), kPayloadBadSize);
}
