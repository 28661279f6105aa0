// KeyBlob and KeyEntry: how every engine output names an RSA public key.
//
// A KeyBlob is an item list (u16 tag, u16 offset, u16 length, u16 zero per
// item, then the items' data). Its v3 form has five items whose data is
// exactly one MinRsaKey for the engine's key lengths; the v2 form has two
// (modulus and exponent) and is built only to recognise keys of older key
// matrices. A KeyEntry ("@KEY", 48 bytes) describes a key: in the full-key
// form (types 1 to 4) it points at the blob that follows it, in the hash form
// (types 5 to 8) it holds the SHA-256 of the blob's data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "min_rsa.h"

namespace qvl {
class LoadedPackage;
}

struct KeyBlobItemHeader {
  uint16_t tag;
  uint16_t offset;  // of the item's data from the start of the blob
  uint16_t length;
  uint16_t zero;
};
static_assert(sizeof(KeyBlobItemHeader) == 8, "key blob item header");

// Item tags of the v3 blob: n 1, e 2, rr 9, n0inv 13, len 2.
enum : uint16_t { kItemModulus = 1, kItemExponent = 2, kItemRR = 9, kItemN0inv = 13, kItemWords = 2 };

constexpr size_t kKeyBlobV3Items = 5;
constexpr size_t kKeyBlobV2Items = 2;
constexpr size_t kKeyBlobItemData = 1024;  // room of one item's data
// The largest blobs the builders write (a key record holds at most 544
// bytes); blob buffers must have this room.
constexpr size_t kKeyBlobV3MaxBytes = kKeyBlobV3Items * sizeof(KeyBlobItemHeader) + 3 * 544 + 8;
constexpr size_t kKeyBlobV2MaxBytes = kKeyBlobV2Items * sizeof(KeyBlobItemHeader) + 2 * 544;
constexpr size_t kKeyBlobV3Bytes = 1076;  // for 1024, 2048 and 4096-bit keys
static_assert(kKeyBlobV3Bytes == 40 + sizeof(MinRsaKey), "the v3 data part is one MinRsaKey");

struct KeyBlobItem {
  KeyBlobItemHeader header;
  unsigned char data[kKeyBlobItemData];
};

struct KeyEntry {
  char magic[4];          // "@KEY"
  uint32_t size;          // 48, plus the blob size in the full-key form
  uint8_t version;        // 1
  uint8_t type;           // 1-4 full key, 5-8 hash
  uint8_t entry_size;     // 48
  uint8_t zero;
  char tag[4];            // "R1SA".."R8SA", "R1HA".."R8HA"
  union {
    struct {
      uint8_t item_count;        // 5 (v3) or 2 (v2)
      uint8_t item_header_size;  // 8
      uint16_t zero;
      uint16_t blob_offset;      // from the start of the enclosing structure
      uint16_t blob_size;
      uint16_t data_offset;      // blob offset + 8 x item count
      uint16_t data_size;        // blob size - 8 x item count
      uint32_t zero2;
      char key_id[16];           // "%04d%02d%02d%02d%02d%02d%02d", no terminator
    } full;
    uint8_t hash[32];            // SHA-256 of the blob's data
  };
};
static_assert(sizeof(KeyEntry) == 48, "KeyEntry layout");
static_assert(offsetof(KeyEntry, tag) == 12 && offsetof(KeyEntry, full) == 16, "KeyEntry common part");
static_assert(offsetof(KeyEntry, full.blob_offset) == 20 && offsetof(KeyEntry, full.data_size) == 26 &&
                  offsetof(KeyEntry, full.key_id) == 32,
              "KeyEntry full-key fields");

// Fills the common part every builder caller writes: "@KEY", size 48,
// version 1, entry size 48, the rest zero.
void qvl_key_entry_init(KeyEntry* entry);

// The five v3 items of the key in `path` (an RsaKeyFile, a key package or a
// 1696-byte three-record file); stores the blob size through `size`.
// Returns the full-key type (1 to 4) or 0 when the file is of another size,
// cannot be read or loaded, or holds counts beyond a record.
int qvl_create_key_info_from_file_x(const char* path, KeyBlobItem items[kKeyBlobV3Items], uint32_t* size);

// Serialises the v3 blob into `blob` (kKeyBlobV3MaxBytes of room) and
// completes `entry`, whose common part the caller has filled.
// hash_mode 0: the full-key fields with `blob_offset`, the blob size added to
// entry->size; returns the blob size (0 on failure: type 0, no tag).
// hash_mode 1: the SHA-256 of the blob's data; returns 0. A key the builder
// refuses gives type 4 ("R8SA") with the fields of an empty blob, an entry
// every hash check refuses.
int qvl_create_key_from_file_x(int hash_mode, const char* path, unsigned char* blob, KeyEntry* entry,
                               uint16_t blob_offset);
// The same from the user key of a package read once for the run: the blob
// the package's file gives, refused as that file is when its key does not
// load.
int qvl_create_key_from_package(int hash_mode, const qvl::LoadedPackage& package, unsigned char* blob,
                                KeyEntry* entry, uint16_t blob_offset);

// The same for the v2 blob (modulus and exponent as the records hold them;
// the key is not loaded). `with_d` must be 0.
int qvl_create_key_info_from_file(const char* path, KeyBlobItem items[kKeyBlobV2Items], uint32_t* size, int with_d);
int qvl_create_key_from_file(int hash_mode, const char* path, unsigned char* blob, KeyEntry* entry,
                             uint16_t blob_offset);
int qvl_create_key_v2_from_package(int hash_mode, const qvl::LoadedPackage& package, unsigned char* blob,
                                   KeyEntry* entry, uint16_t blob_offset);

// The Montgomery values of a MinRsaKey for the modulus `n` of `words`
// 32-bit words: rr = 2^(64 x words) mod n (little-endian words into `rr`,
// `words` of them) and n0inv = -1 / n mod 2^32. False for an even or empty n.
bool qvl_min_rsa_montgomery(const unsigned char* n_le, uint32_t words, uint32_t* rr, uint32_t* n0inv);
