// Key blobs, MinRsaKey and "@KEY" entries over every key-file form, checked
// byte for byte by python3 from the key files' own bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "key_blob.h"
#include "key_fixtures.h"
#include "le_bytes.h"

using enginetest::OpensslKey;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// python3 recomputes the v3 blob of a key file: the item table, n, e, rr =
// 2^(64 len) mod n, n0inv = -1/n mod 2^32, len; prints it as hex.
const char kBlobV3[] = R"(
import sys
d = open(sys.argv[1], 'rb').read()
rec = lambda i: d[552*i:552*i+552]
cnt = lambda i: int.from_bytes(rec(i)[544:548], 'little')
m = 4 * cnt(0)
n = int.from_bytes(rec(0)[:m], 'little')
w = (n.bit_length() + 31) // 32
elen = 4 * cnt(1)
nlen = max(m, 512)
rr = pow(2, 64 * w, n)
n0inv = (-pow(n, -1, 2**32)) % 2**32
items = [(1, nlen, n.to_bytes(nlen, 'little')),
         (2, elen, (rec(1)[:4] + bytes(max(0, elen - 4)))[:elen]),
         (9, nlen, rr.to_bytes(nlen, 'little')),
         (13, 4, n0inv.to_bytes(4, 'little')),
         (2, 4, (m // 4).to_bytes(4, 'little'))]
table, data, off = b'', b'', 40
for tag, ln, body in items:
    table += tag.to_bytes(2, 'little') + off.to_bytes(2, 'little') + ln.to_bytes(2, 'little') + bytes(2)
    data += body
    off += ln
print((table + data).hex())
)";

// python3 rebuilds the v2 blob: item headers with tags 1 and 2, offsets counted from 16, then the
// first record's modulus bytes and the second record's exponent bytes as stored, each 4 times its
// record's count long.
const char kBlobV2[] = R"(
import sys
d = open(sys.argv[1], 'rb').read()
cnt = lambda i: int.from_bytes(d[552*i+544:552*i+548], 'little')
m, e = 4 * cnt(0), 4 * cnt(1)
hdr = lambda tag, off, ln: tag.to_bytes(2, 'little') + off.to_bytes(2, 'little') + ln.to_bytes(2, 'little') + bytes(2)
print((hdr(1, 16, m) + hdr(2, 16 + m, e) + d[:m] + d[552:552+e]).hex())
)";

// Hashes with Python's hashlib rather than the code under test, keeping the 64 hex digits before
// the newline.
std::string Sha256Hex(const std::string& bytes, TempDir& dir) {
  WriteFile(dir.file("h.bin"), bytes);
  return enginetest::Python("import hashlib,sys;print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())",
                            {dir.file("h.bin")})
      .output.substr(0, 64);
}

// Copies size raw bytes into a string for hex printing or comparison.
std::string Blob(const unsigned char* blob, size_t size) { return std::string(reinterpret_cast<const char*>(blob), size); }

// Each form must give exactly the v3 blob kBlobV3 computes from the file; nxd gives 1328 bytes and
// the others 1076. With blob_offset 624 the five 8-byte item headers take 40 bytes, so data starts
// at 664 and data_size is blob_size - 40, e.g. 1036.
TEST(KeyBlob, V3BlobAndEntriesMatchTheirLayouts) {
  TempDir dir;
  struct Case {
    int bits;
    const char* form;
    int type;
    size_t blob_size;
    const char* tag;
  } cases[] = {
      {2048, "ned", 2, 1076, "R2SA"},     {2048, "nex", 2, 1076, "R2SA"},      {2048, "package", 2, 1076, "R2SA"},
      {2048, "three1696", 2, 1076, "R2SA"}, {2048, "nxd", 2, 1328, "R2SA"},  {1024, "ned", 1, 1076, "R1SA"},
      {4096, "ned", 3, 1076, "R4SA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " " + c.form);
    std::string path = OpensslKey::Get(c.bits).Form(c.form);
    KeyEntry entry;
    qvl_key_entry_init(&entry);
    std::vector<unsigned char> blob(kKeyBlobV3MaxBytes);
    int size = qvl_create_key_from_file_x(0, path.c_str(), blob.data(), &entry, 624);
    ASSERT_EQ(size, static_cast<int>(c.blob_size));
    std::string expected = enginetest::Python(kBlobV3, {path}).output;
    EXPECT_EQ(enginetest::Hex(Blob(blob.data(), c.blob_size)) + "\n", expected);
    EXPECT_EQ(std::string(entry.magic, 4), "@KEY");
    // The entry size counts its 48-byte header plus the blob.
    EXPECT_EQ(entry.size, 48 + c.blob_size);
    EXPECT_EQ(entry.version, 1);
    EXPECT_EQ(entry.type, c.type);
    EXPECT_EQ(entry.entry_size, 48);
    EXPECT_EQ(std::string(entry.tag, 4), c.tag);
    EXPECT_EQ(entry.full.item_count, 5);
    EXPECT_EQ(entry.full.item_header_size, 8);
    EXPECT_EQ(entry.full.blob_offset, 624);
    EXPECT_EQ(entry.full.blob_size, c.blob_size);
    EXPECT_EQ(entry.full.data_offset, 664);
    EXPECT_EQ(entry.full.data_size, c.blob_size - 40);
    std::string id(entry.full.key_id, 16);
    // The 16-character key ID is all decimal digits and begins with "20".
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
    EXPECT_EQ(id.substr(0, 2), "20");

    KeyEntry hashed;
    qvl_key_entry_init(&hashed);
    // Mode 1 returns 0 and gives a header-only entry. The type is 4 higher, the tag's last two
    // characters become "HA" (R2SA becomes R2HA), and hash is the SHA-256 of the item data past
    // the 40-byte table.
    EXPECT_EQ(qvl_create_key_from_file_x(1, path.c_str(), blob.data(), &hashed, 624), 0);
    EXPECT_EQ(hashed.type, c.type + 4);
    EXPECT_EQ(std::string(hashed.tag, 4), std::string(c.tag).replace(2, 2, "HA"));
    EXPECT_EQ(hashed.size, 48u);
    EXPECT_EQ(enginetest::Hex(Blob(hashed.hash, 32)), Sha256Hex(Blob(blob.data() + 40, c.blob_size - 40), dir));
  }
}

// The hash covers only the item data, so ned, nex and package files of one key share it, while
// nxd, whose blob is longer, gives another.
TEST(KeyBlob, NedNexAndPackageShareOneHashNxdHasItsOwn) {
  const OpensslKey& key = OpensslKey::Get(2048);
  auto hash_of = [&](const char* form) {
    KeyEntry entry;
    qvl_key_entry_init(&entry);
    std::vector<unsigned char> blob(kKeyBlobV3MaxBytes);
    qvl_create_key_from_file_x(1, key.Form(form).c_str(), blob.data(), &entry, 0);
    return Blob(entry.hash, 32);
  };
  const std::string ned = hash_of("ned");
  EXPECT_EQ(hash_of("nex"), ned);
  EXPECT_EQ(hash_of("package"), ned);
  EXPECT_NE(hash_of("nxd"), ned);
}

// The bytes after the 40-byte table are read as a MinRsaKey. A 2048-bit modulus gives len 64 words
// and e is 65537. n0inv * n[0] wraps to 0xFFFFFFFF, i.e. -1 mod 2^32.
TEST(KeyBlob, TheV3DataIsAMinRsaKey) {
  const OpensslKey& key = OpensslKey::Get(2048);
  KeyEntry entry;
  qvl_key_entry_init(&entry);
  std::vector<unsigned char> blob(kKeyBlobV3MaxBytes);
  ASSERT_EQ(qvl_create_key_from_file_x(0, key.Form("ned").c_str(), blob.data(), &entry, 0), 1076);
  MinRsaKey mk;
  std::memcpy(&mk, blob.data() + 40, sizeof mk);
  EXPECT_EQ(mk.len, 64u);
  EXPECT_EQ(mk.e, 65537u);
  EXPECT_EQ(mk.n0inv * mk.n[0], 0xFFFFFFFFu);
  // Words from len up to 128 must be zero in both n and rr, so shorter keys are zero-filled.
  for (uint32_t i = mk.len; i < 128; ++i) EXPECT_EQ(mk.n[i] | mk.rr[i], 0u);
}

TEST(KeyBlob, RefusedFilesGiveTypeZeroOrTheRefusedHashEntry) {
  TempDir dir;
  const OpensslKey& key = OpensslKey::Get(1024);
  std::string ned = ReadFile(key.Form("ned"));
  std::string big_count = ned, even = ned, odd_size = ned;
  // Each broken copy changes one value of the 1024-bit ned file: a modulus word count larger than
  // a record, a cleared low bit making n even, an exponent count of 5000, a 48-word count, or one
  // extra byte.
  qvl::put_le32(reinterpret_cast<unsigned char*>(&big_count[544]), 0x10000);  // more words than a record
  even[0] = static_cast<char>(even[0] & ~1);                                   // an even modulus
  std::string e_count = ned;
  qvl::put_le32(reinterpret_cast<unsigned char*>(&e_count[552 + 544]), 5000);
  std::string n_words_48 = ned;  // a 1536-bit modulus length has no type
  qvl::put_le32(reinterpret_cast<unsigned char*>(&n_words_48[544]), 48);
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"three1920", key.Form("three1920")}, {"txt", key.Form("txt")},    {"missing", dir.file("none")},
      {"count", dir.file("count")},         {"even", dir.file("even")},  {"e-count", dir.file("e-count")},
      {"n-48-words", dir.file("n48")},      {"4681", dir.file("4681")},
  };
  WriteFile(dir.file("count"), big_count);
  WriteFile(dir.file("even"), even);
  WriteFile(dir.file("e-count"), e_count);
  WriteFile(dir.file("n48"), n_words_48);
  WriteFile(dir.file("4681"), ned + "x");
  // Every refused file gives 0 bytes, a type-0 full entry with a zero tag and a header-only size.
  // In mode 1 it gives a type-4 "R8SA" entry with no blob.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> blob(kKeyBlobV3MaxBytes);
    KeyEntry full;
    qvl_key_entry_init(&full);
    EXPECT_EQ(qvl_create_key_from_file_x(0, c.path.c_str(), blob.data(), &full, 624), 0);
    EXPECT_EQ(full.type, 0);
    EXPECT_EQ(std::string(full.tag, 4), std::string(4, '\0'));
    EXPECT_EQ(full.size, 48u);
    KeyEntry hashed;
    qvl_key_entry_init(&hashed);
    EXPECT_EQ(qvl_create_key_from_file_x(1, c.path.c_str(), blob.data(), &hashed, 624), 0);
    EXPECT_EQ(hashed.type, 4);
    EXPECT_EQ(std::string(hashed.tag, 4), "R8SA");
    EXPECT_EQ(hashed.full.blob_size, 0);
    // 77 is a marker value: the refused info call must leave size untouched.
    uint32_t size = 77;
    KeyBlobItem items[kKeyBlobV3Items];
    EXPECT_EQ(qvl_create_key_info_from_file_x(c.path.c_str(), items, &size), 0);
    EXPECT_EQ(size, 77u);
  }
}

// The v2 blob is a 16-byte item table plus modulus and exponent as stored. nxd carries a 256-byte
// exponent against 4 bytes for the others, and with blob_offset 100 the data starts at 116.
TEST(KeyBlob, V2BlobCarriesTheRecordsAsStored) {
  TempDir dir;
  struct Case {
    int bits;
    const char* form;
    int type;
    size_t size;
  } cases[] = {{1024, "ned", 1, 16 + 128 + 4}, {2048, "nex", 2, 16 + 256 + 4}, {2048, "nxd", 2, 16 + 256 + 256},
               {2048, "package", 2, 16 + 256 + 4}, {4096, "ned", 3, 16 + 512 + 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " " + c.form);
    std::string path = OpensslKey::Get(c.bits).Form(c.form);
    std::vector<unsigned char> blob(kKeyBlobV2MaxBytes);
    KeyEntry entry;
    qvl_key_entry_init(&entry);
    ASSERT_EQ(qvl_create_key_from_file(0, path.c_str(), blob.data(), &entry, 100), static_cast<int>(c.size));
    EXPECT_EQ(enginetest::Hex(Blob(blob.data(), c.size)) + "\n", enginetest::Python(kBlobV2, {path}).output);
    EXPECT_EQ(entry.type, c.type);
    EXPECT_EQ(entry.full.item_count, 2);
    EXPECT_EQ(entry.full.data_offset, 116);
    EXPECT_EQ(entry.full.data_size, c.size - 16);
    EXPECT_EQ(entry.size, 48 + c.size);
    KeyEntry hashed;
    qvl_key_entry_init(&hashed);
    EXPECT_EQ(qvl_create_key_from_file(1, path.c_str(), blob.data(), &hashed, 100), 0);
    EXPECT_EQ(hashed.type, c.type + 4);
    EXPECT_EQ(enginetest::Hex(Blob(hashed.hash, 32)), Sha256Hex(Blob(blob.data() + 16, c.size - 16), dir));
  }
  KeyBlobItem items[kKeyBlobV2Items];
  uint32_t size = 0;
  // The v2 info form, with its last argument 1, also returns 0 for a valid key.
  EXPECT_EQ(qvl_create_key_info_from_file(OpensslKey::Get(1024).Form("ned").c_str(), items, &size, 1), 0);
}

}  // namespace
