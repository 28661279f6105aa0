/*
 * Checks the file helpers against independent references. AES output is compared with separate
 * OpenSSL runs, digests with enginetest::Sha256, and copy, append, pad, boom and duplicate with
 * the bytes read back from disk. Each test builds its files in a TempDir and works through a
 * FilePtr that closes on reset or scope exit. Files are read only after the handle is reset, so
 * writes still buffered in the stream reach the disk first. The control-block test breaks one
 * field of a freshly filled block per case and expects that field's own code.
 */
#include "file_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "control_block.h"
#include "crypto_tools.h"
#include "run_program.h"

using enginetest::OpensslAes;
using enginetest::RandomBytes;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;
// Wraps fopen so fclose runs when the pointer is reset or leaves scope; a failed fopen gives a
// null FilePtr, and unique_ptr never calls the deleter on null.
FilePtr Open(const std::string& path, const char* mode) { return FilePtr(fopen(path.c_str(), mode), fclose); }

// The AES helpers take one buffer with the key bytes first and the IV right after, so a 32-byte
// key and 16-byte IV make 48 bytes in that order.
std::string KeyIv(const std::string& key, const std::string& iv) { return key + iv; }
// Views a string's bytes as uint8_t for the C-style helpers; the pointer is valid only while the
// string lives unchanged.
const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Expected m3 output: each 2048-byte chunk encrypted alone with a zero IV.
std::string ChunkwiseOpenssl(const TempDir& dir, const std::string& data, const std::string& key) {
  // Every chunk is encrypted on its own from a zero IV, so a 4112-byte input becomes three OpenSSL
  // runs of 2048, 2048 and 16 bytes; the last substr just yields fewer bytes.
  std::string out;
  for (size_t at = 0; at < data.size(); at += 2048)
    out += OpensslAes(dir, data.substr(at, 2048), key, std::string(16, '\0'), true);
  return out;
}

}  // namespace

// A 3000-byte file with 2800 bytes processed from offset 100: 2800 is a multiple of 16, bytes
// 0..99 and 2900..2999 must stay as they were, and the middle must equal one OpenSSL run over the
// whole span with the given IV.
TEST(FileAes, PlainModeIsOneChainFromThePositionAndRestoresIt) {
  TempDir dir;
  const std::string data = RandomBytes(3000, 1), key = RandomBytes(32, 2), iv = RandomBytes(16, 3);
  WriteFile(dir.file("f"), data);
  auto f = Open(dir.file("f"), "r+b");
  ASSERT_EQ(fseeko(f.get(), 100, SEEK_SET), 0);
  const std::string kiv = KeyIv(key, iv);
  ASSERT_EQ(qvl_file_aes(f.get(), 2800, U8(kiv), 1), 0);
  // The helper must hand the stream back at the offset it started from, which the decrypt calls
  // below rely on.
  EXPECT_EQ(ftello(f.get()), 100);
  // Resetting closes the stream, so the encrypted bytes are on disk before ReadFile looks at them.
  f.reset();
  const std::string out = ReadFile(dir.file("f"));
  EXPECT_EQ(out.substr(0, 100), data.substr(0, 100));
  EXPECT_EQ(out.substr(100, 2800), OpensslAes(dir, data.substr(100, 2800), key, iv, true));
  EXPECT_EQ(out.substr(2900), data.substr(2900));

  // Decrypting restores the file; bad spans touch nothing.
  f = Open(dir.file("f"), "r+b");
  fseeko(f.get(), 100, SEEK_SET);
  // Mode 0 decrypts the same span; mode 1 above encrypted it.
  ASSERT_EQ(qvl_file_aes(f.get(), 2800, U8(kiv), 0), 0);
  // 2808 is not a multiple of 16, so the span is refused as unaligned.
  EXPECT_EQ(qvl_file_aes(f.get(), 2808, U8(kiv), 1), kFileNotAligned);
  // 2912 is a multiple of 16, but 100 + 2912 passes the 3000-byte end, so it is refused as short;
  // the position is still 100 because each call restores it.
  EXPECT_EQ(qvl_file_aes(f.get(), 2912, U8(kiv), 1), kFileShort);
  // A zero length is accepted and does nothing.
  EXPECT_EQ(qvl_file_aes(f.get(), 0, U8(kiv), 1), 0);
  f.reset();
  // The file matching the original shows the two refusals and the zero span wrote nothing.
  EXPECT_EQ(ReadFile(dir.file("f")), data);
}

// Length 0 makes m3 and m4 work on the rest of the file from the position, here all 4112 bytes
// from offset 0.
TEST(FileAes, M3AndM4WorkInIndependentChunks) {
  TempDir dir;
  const std::string key = RandomBytes(32, 4), iv = RandomBytes(16, 5);
  const std::string data = RandomBytes(4112, 6);  // chunks of 2048, 2048 and 16

  WriteFile(dir.file("m3"), data);
  auto f = Open(dir.file("m3"), "r+b");
  std::string kiv = KeyIv(key, iv);
  ASSERT_EQ(qvl_file_aes_m3(f.get(), 0, U8(kiv), 1), 0);
  f.reset();
  // m3 uses the key from kiv but not its IV, since every chunk matches a zero-IV encryption with
  // that key.
  EXPECT_EQ(ReadFile(dir.file("m3")), ChunkwiseOpenssl(dir, data, key));

  WriteFile(dir.file("m4"), data);
  f = Open(dir.file("m4"), "r+b");
  // m4 writes into its key buffer, so it gets a mutable copy and not the string's const bytes.
  std::vector<uint8_t> buf(kiv.begin(), kiv.end());
  ASSERT_EQ(qvl_file_aes_m4(f.get(), 0, buf.data(), 1), 0);
  f.reset();
  // The key m4 uses is the SHA-256 of the first 16 key bytes; Sha256 returns hex, which is
  // compared with the first 32 bytes m4 left in buf.
  const std::string derived = enginetest::Sha256(key.substr(0, 16));
  EXPECT_EQ(enginetest::Hex(std::string(buf.begin(), buf.begin() + 32)), derived);  // caller sees the derived key
  // The same 32 derived bytes, in binary, are the key for the expected chunkwise output.
  std::string derived_bin(reinterpret_cast<const char*>(buf.data()), 32);
  EXPECT_EQ(ReadFile(dir.file("m4")), ChunkwiseOpenssl(dir, data, derived_bin));

  // A rest of 4100 bytes is refused before any byte changes.
  const std::string odd = RandomBytes(4100, 7);
  WriteFile(dir.file("odd"), odd);
  f = Open(dir.file("odd"), "r+b");
  // 4100 is not a multiple of 16, so the call fails before writing, and the file compared below is
  // unchanged.
  EXPECT_EQ(qvl_file_aes_m3(f.get(), 0, U8(kiv), 1), kFileNotAligned);
  f.reset();
  EXPECT_EQ(ReadFile(dir.file("odd")), odd);
}

// 200000 is a multiple of 16 (12500 blocks), so the whole-file form by path accepts it and must
// match a single SHA-256 of all the data.
TEST(FileSha, SpansAndAlignment) {
  TempDir dir;
  const std::string data = RandomBytes(200000, 8);  // several 64 KiB pieces
  WriteFile(dir.file("f"), data);
  uint8_t digest[32];
  ASSERT_EQ(qvl_file_sha2_rdn(dir.file("f"), digest), 0);
  EXPECT_EQ(enginetest::Hex(std::string(reinterpret_cast<char*>(digest), 32)), enginetest::Sha256(data));

  auto f = Open(dir.file("f"), "rb");
  fseeko(f.get(), 16, SEEK_SET);
  // The stream form hashes 4096 bytes from offset 16 and, like the AES helpers, returns the
  // position to 16.
  ASSERT_EQ(qvl_file_sha2(f.get(), digest, 4096), 0);
  EXPECT_EQ(ftello(f.get()), 16);
  EXPECT_EQ(enginetest::Hex(std::string(reinterpret_cast<char*>(digest), 32)), enginetest::Sha256(data.substr(16, 4096)));
  // The length must be a multiple of 16.
  EXPECT_EQ(qvl_file_sha2(f.get(), digest, 4095), kFileNotAligned);

  WriteFile(dir.file("odd"), "abc");
  // The path form applies the same rule to the file size, so 3 bytes is refused; a missing path
  // gives kFileNoFile.
  EXPECT_EQ(qvl_file_sha2_rdn(dir.file("odd"), digest), kFileNotAligned);
  EXPECT_EQ(qvl_file_sha2_rdn(dir.file("missing"), digest), kFileNoFile);
}

// src sits at 500 of 2500 bytes, so exactly 2000 remain: 0 is refused as zero length and 2001 as
// short. The final c equal to a.substr(500) shows these refusals wrote nothing to c and left src
// at 500.
TEST(FileOps, CopyAppendPadBoomDuplicate) {
  TempDir dir;
  const std::string a = RandomBytes(2500, 9);
  WriteFile(dir.file("a"), a);
  WriteFile(dir.file("b"), "head");
  WriteFile(dir.file("empty"), "");

  auto src = Open(dir.file("a"), "rb");
  auto dst = Open(dir.file("c"), "wb");
  fseeko(src.get(), 500, SEEK_SET);
  EXPECT_EQ(qvl_file_copy(src.get(), dst.get(), 0), kFileZeroLength);
  EXPECT_EQ(qvl_file_copy(src.get(), dst.get(), 2001), kFileShort);
  ASSERT_EQ(qvl_file_copy(src.get(), dst.get(), 2000), 0);
  dst.reset();
  EXPECT_EQ(ReadFile(dir.file("c")), a.substr(500));

  // Append adds the first file's bytes after the second's existing "head"; an empty source is
  // refused, and a missing destination gives kFileNoFile.
  ASSERT_EQ(qvl_file_append(dir.file("a"), dir.file("b")), 0);
  EXPECT_EQ(ReadFile(dir.file("b")), "head" + a);
  EXPECT_EQ(qvl_file_append(dir.file("empty"), dir.file("b")), kFileZeroLength);
  EXPECT_EQ(qvl_file_append(dir.file("a"), dir.file("missing")), kFileNoFile);

  auto f = Open(dir.file("c"), "r+b");
  // The r+b stream is at offset 0, yet the 3000 0xA5 bytes land after the 2000 copied ones, so pad
  // writes at the end of the file.
  ASSERT_EQ(qvl_file_pad(f.get(), 3000, 0xA5), 0);
  f.reset();
  EXPECT_EQ(ReadFile(dir.file("c")), a.substr(500) + std::string(3000, '\xA5'));

  // Boom grows the empty file to 10 bytes of the given value; asking again for 10 on the now
  // 10-byte file succeeds, while 9, smaller than the file, gives kFileTooLarge.
  ASSERT_EQ(qvl_file_boom(dir.file("empty"), 10, 0xFF), 0);
  EXPECT_EQ(ReadFile(dir.file("empty")), std::string(10, '\xFF'));
  EXPECT_EQ(qvl_file_boom(dir.file("empty"), 10, 0), 0);
  EXPECT_EQ(qvl_file_boom(dir.file("empty"), 9, 0), kFileTooLarge);
  EXPECT_EQ(qvl_file_boom(dir.file("missing"), 9, 0), kFileNoFile);

  uint64_t size = 0;
  // Duplicate replaces b, which held "head" plus a, with an exact copy of a and reports the byte
  // count through the out pointer; the next call shows nullptr is accepted there.
  ASSERT_EQ(qvl_file_duplicate(dir.file("a"), dir.file("b"), &size), 0);
  EXPECT_EQ(size, a.size());
  EXPECT_EQ(ReadFile(dir.file("b")), a);
  // Duplicating a file onto itself must not truncate it.
  ASSERT_EQ(qvl_file_duplicate(dir.file("a"), dir.file("a"), nullptr), 0);
  // a still holds its 2500 original bytes after being duplicated onto its own path.
  EXPECT_EQ(ReadFile(dir.file("a")), a);
}

// A block filled for size 1024 passes; each case breaks exactly one field of a copy, so the
// returned code belongs to that field alone.
TEST(ControlBlockCheck, EachTestHasItsCode) {
  ControlBlock cb;
  uint8_t key_iv[kAesKeyIvSize] = {};
  qvl_ctrl_blk_fill(&cb, 1024, key_iv, nullptr);
  // The lambda takes the block by value and passes its raw bytes, the form qvl_ctrl_blk_check
  // reads.
  auto check = [](ControlBlock b) { return qvl_ctrl_blk_check(reinterpret_cast<const uint8_t*>(&b)); };
  EXPECT_EQ(check(cb), 0);
  struct Case {
    int code;
    void (*mutate)(ControlBlock*);
  } cases[] = {
      {kCtrlBadMagic, [](ControlBlock* b) { b->magic[3] = 'D'; }},
      {kCtrlBadMagic2, [](ControlBlock* b) { b->magic2[0] = 'q'; }},
      {kCtrlBadVersion, [](ControlBlock* b) { b->version = 2; }},
      {kCtrlBadSize, [](ControlBlock* b) { b->block_size = 256; }},
      {kCtrlBadSize2, [](ControlBlock* b) { b->block_size2 = 256; }},
      {kCtrlBadOffset, [](ControlBlock* b) { b->payload_offset = 0; }},
  };
  for (const auto& c : cases) {
    ControlBlock b = cb;
    c.mutate(&b);
    EXPECT_EQ(check(b), c.code);
  }
  // A null block gets its own code.
  EXPECT_EQ(qvl_ctrl_blk_check(nullptr), kCtrlNoBlock);
}

// Modes 0 and 1 stamp the same 512-byte block at different offsets, with the AES-CBC tag and time
// at 136 and the RSA-SIG tag at 176.
TEST(ControlBlockStamp, ModesWriteTheirTag) {
  uint8_t block[512] = {};
  ASSERT_EQ(qvl_set_blk_time_stamp(0, block), 0);
  ASSERT_EQ(qvl_set_blk_time_stamp(1, block), 0);
  EXPECT_EQ(std::memcmp(block + 136, "AES-CBC", 7), 0);
  EXPECT_EQ(std::strlen(reinterpret_cast<char*>(block + 136)), 26u);  // "AES-CBCyyyy/mm/dd hh:mm:ss"
  EXPECT_EQ(std::memcmp(block + 176, "RSA-SIG", 7), 0);
  EXPECT_EQ(block[136 + 7 + 4], '/');  // after the tag and the year
  // The stamp ends with a NUL right after its 26 characters, which the strlen check relies on.
  EXPECT_EQ(block[136 + 26], 0);
  // Mode 2 and a null block are both refused.
  EXPECT_NE(qvl_set_blk_time_stamp(2, block), 0);
  EXPECT_NE(qvl_set_blk_time_stamp(0, nullptr), 0);
}
