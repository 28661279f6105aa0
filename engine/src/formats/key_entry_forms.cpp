/*
 * Wraps the key-blob builders into the entry forms that callers need. The four hash-form functions
 * share hash_entry: it initialises the entry, runs one builder in hash mode into a scratch blob,
 * and judges success only by the type the builder left. The full-key function runs the v3 builder
 * in full mode and returns the 48-byte entry with its serialised blob behind it in one byte
 * vector.
 */
#include "key_entry_forms.h"

#include <cstring>

#include "key_blob.h"

namespace {

// `build` is one of the blob builders in hash mode.
template <typename Build>
bool hash_entry(KeyEntry* entry, Build build) {
  qvl_key_entry_init(entry);
  // The scratch blob is sized for the larger of the two forms, so one helper serves both the v3
  // and v2 builders. The blob is thrown away and only the hash written into the entry is kept.
  unsigned char blob[kKeyBlobV3MaxBytes > kKeyBlobV2MaxBytes ? kKeyBlobV3MaxBytes : kKeyBlobV2MaxBytes];
  build(blob, entry);
  // A refused key comes back as a full-key type with an empty blob.
  return entry->type >= 5 && entry->type <= 8;
}

}  // namespace

bool qvl_key_hash_entry_v3(const std::string& path, KeyEntry* entry) {
  return !path.empty() &&
         hash_entry(entry, [&](unsigned char* blob, KeyEntry* e) { qvl_create_key_from_file_x(1, path.c_str(), blob, e, 0); });
}

bool qvl_key_hash_entry_v2(const std::string& path, KeyEntry* entry) {
  return !path.empty() &&
         hash_entry(entry, [&](unsigned char* blob, KeyEntry* e) { qvl_create_key_from_file(1, path.c_str(), blob, e, 0); });
}

bool qvl_key_hash_entry_v3(const qvl::LoadedPackage& package, KeyEntry* entry) {
  return hash_entry(entry, [&](unsigned char* blob, KeyEntry* e) { qvl_create_key_from_package(1, package, blob, e, 0); });
}

bool qvl_key_hash_entry_v2(const qvl::LoadedPackage& package, KeyEntry* entry) {
  return hash_entry(entry,
                    [&](unsigned char* blob, KeyEntry* e) { qvl_create_key_v2_from_package(1, package, blob, e, 0); });
}

bool qvl_key_full_entry_v3(const std::string& path, unsigned blob_offset, std::vector<uint8_t>* entry_and_blob,
                           uint32_t* type) {
  // An empty path, or an offset that cannot fit the entry's 16-bit field, is refused before the
  // builder runs.
  if (path.empty() || blob_offset > 0xFFFF) return false;
  KeyEntry entry;
  qvl_key_entry_init(&entry);
  unsigned char blob[kKeyBlobV3MaxBytes];
  int size = qvl_create_key_from_file_x(0, path.c_str(), blob, &entry, static_cast<uint16_t>(blob_offset));
  // The builder returns the blob size and sets a full-key type from 1 to 4. A returned 0 or any
  // other type means the file was refused, and then neither output is written.
  if (size <= 0 || entry.type < 1 || entry.type > 4) return false;
  const auto* e = reinterpret_cast<const uint8_t*>(&entry);
  // The entry's raw 48 bytes come first, followed by exactly `size` blob bytes.
  entry_and_blob->assign(e, e + sizeof entry);
  entry_and_blob->insert(entry_and_blob->end(), blob, blob + size);
  *type = entry.type;
  return true;
}
