// The "@KMX" key matrix and the keymax. A KeyMatrix names four RSA keys by
// hash-form "@KEY" entries (SHA-256 of each key's MinRsaKey); the keymax is
// the root and the user matrix (416 bytes) signed by one root key into a
// 2264-byte signed file: 16 zero bytes and a 2248-byte "@QVL" block whose
// payload is the pair. All integers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "key_blob.h"
#include "result_codes.h"

constexpr size_t kKeyMatrixSize = 208;
constexpr size_t kKeyMatrixHeaderSize = 16;
constexpr size_t kKeyMatrixEntries = 4;
constexpr size_t kKeyMatrixEntrySize = 48;
constexpr size_t kKeyMatrixPairSize = 2 * kKeyMatrixSize;       // 416
constexpr size_t kKeymaxSize = 2264;
constexpr size_t kKeymaxRootOffset = kKeymaxSize - kKeyMatrixPairSize;  // 1848
constexpr size_t kKeymaxUserOffset = kKeymaxSize - kKeyMatrixSize;      // 2056
constexpr uint32_t kKeyMatrixMaxTotal = 0x4000;

#pragma pack(push, 1)
struct KeyMatrix {
  char magic[4];                // 0: "@KMX"
  uint8_t version;              // 4: 1
  uint8_t reserved5;
  uint16_t header_size;         // 6: 16
  uint32_t total_size;          // 8: 208
  uint8_t entry_count;          // 12: 4
  uint8_t entry_size;           // 13: 48
  uint16_t reserved14;
  KeyEntry entries[kKeyMatrixEntries];  // 16: hash-form entries (types 5 to 8)
};
#pragma pack(pop)

static_assert(sizeof(KeyEntry) == kKeyMatrixEntrySize, "a key entry is 48 bytes");
static_assert(sizeof(KeyMatrix) == kKeyMatrixSize, "KeyMatrix is 208 bytes");
static_assert(offsetof(KeyMatrix, entries) == kKeyMatrixHeaderSize, "entries after the 16-byte header");

// Fills a matrix header (magic, version, sizes, count) and leaves the
// entries zero for the caller.
void qvl_key_matrix_init(KeyMatrix* m);

// Validates the root (root = true) or user matrix of a 2264-byte keymax in
// memory and writes the SHA-256 over its four entry hashes: for the root
// matrix that is the root-key hash that goes into the efuses.
int qvl_load_sha2_from_keymax(const uint8_t* keymax, uint8_t hash[32], bool root);

// 0 when `hash` equals the hash of one of the matrix's entries, else -1.
// The entries looked at are bounded by the matrix's real capacity (four),
// whatever count byte the (untrusted) matrix carries. `position` gets the
// index of the first match when not null.
int qvl_key_match_check(const KeyMatrix* m, const uint8_t hash[32], int* position = nullptr);
