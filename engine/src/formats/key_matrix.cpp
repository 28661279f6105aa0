/*
 * Builds and reads "@KMX" key matrices. qvl_key_matrix_init writes a header and leaves the caller
 * to fill the entries. qvl_load_sha2_from_keymax copies one matrix out of a keymax buffer,
 * validates its header and entry types, and hashes its four entry hashes. qvl_key_match_check
 * looks for a key hash among a matrix's entries.
 */
#include "key_matrix.h"

#include <mbedtls/sha256.h>

#include <cstring>

void qvl_key_matrix_init(KeyMatrix* m) {
  std::memset(m, 0, sizeof *m);
  std::memcpy(m->magic, "@KMX", 4);
  m->version = 1;
  m->header_size = kKeyMatrixHeaderSize;
  m->total_size = kKeyMatrixSize;
  m->entry_count = kKeyMatrixEntries;
  m->entry_size = kKeyMatrixEntrySize;
}

int qvl_load_sha2_from_keymax(const uint8_t* keymax, uint8_t hash[32], bool root) {
  if (!keymax || !hash) return kKmxNoBuffer;
  KeyMatrix m;
  // The buffer must hold the whole 2264-byte keymax: 208 bytes are copied from offset 1848 for the
  // root or 2056 for the user matrix.
  std::memcpy(&m, keymax + (root ? kKeymaxRootOffset : kKeymaxUserOffset), sizeof m);
  if (std::memcmp(m.magic, "@KMX", 4) != 0) return kKmxBadMagic;
  if (m.version != 1) return kKmxBadVersion;
  if (m.header_size != kKeyMatrixHeaderSize) return kKmxBadHeaderSize;
  // total_size only has to exceed the header and stay within 0x4000; it need not equal 208.
  if (m.total_size <= m.header_size || m.total_size > kKeyMatrixMaxTotal) return kKmxBadTotalSize;
  if (m.entry_count != kKeyMatrixEntries) return kKmxBadEntryCount;
  if (m.entry_size != kKeyMatrixEntrySize) return kKmxBadEntrySize;
  uint8_t hashes[kKeyMatrixEntries * 32];
  for (size_t i = 0; i < kKeyMatrixEntries; ++i) {
    if (m.entries[i].type < 5 || m.entries[i].type > 8) return kKmxBadEntryType;
    std::memcpy(hashes + 32 * i, m.entries[i].hash, 32);
  }
  // The 128 bytes hashed are the entry hashes in entry order, so swapping two entries changes the
  // result.
  return mbedtls_sha256_ret(hashes, sizeof hashes, hash, 0) == 0 ? 0 : kKmxNoBuffer;
}

int qvl_key_match_check(const KeyMatrix* m, const uint8_t hash[32], int* position) {
  if (!m || !hash) return -1;
  // A count byte of 9 is clamped to 4, and a count of 0 matches nothing.
  const size_t count = m->entry_count < kKeyMatrixEntries ? m->entry_count : kKeyMatrixEntries;
  for (size_t i = 0; i < count; ++i) {
    if (std::memcmp(m->entries[i].hash, hash, 32) == 0) {
      if (position) *position = static_cast<int>(i);
      return 0;
    }
  }
  return -1;
}
