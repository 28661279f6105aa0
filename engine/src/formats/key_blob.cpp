/*
 * Builds key entries and serialised key blobs from an RSA key file or a loaded key package. A blob
 * is a table of 8-byte item headers followed by the items' data: v3 blobs carry five items
 * (modulus, exponent, RR, n0inv, word count), v2 blobs only modulus and exponent. complete_entry
 * then either stores a SHA-256 of the blob data in the entry (hash mode) or records the blob's
 * layout in its full fields, and tags the entry by key size and mode.
 */
#include "key_blob.h"

#include <mbedtls/bignum.h>
#include <mbedtls/sha256.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "file_io.h"
#include "key_loader.h"
#include "loaded_package.h"
#include "key_package.h"
#include "rsa_engine.h"
#include "rsa_key_file.h"

namespace {

// The key records at the start of a file the blob builders accept.
bool read_records(const char* path, std::vector<qvl::KeyRecord>* records) {
  // The vector is reset to kKeyComponents empty records on every call, even when the read then
  // fails.
  records->assign(qvl::kKeyComponents, qvl::KeyRecord{});
  FILE* f = path && *path ? qvl::open_input(path) : nullptr;
  if (!f) return false;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  std::rewind(f);
  // Only three exact file sizes are accepted; any other size fails without reading.
  bool ok = size == static_cast<long>(qvl::kRsaKeyFileBytes) || size == static_cast<long>(kKeyPackageSize) ||
            size == static_cast<long>(qvl::kThreeRecordShortBytes);
  if (ok) {  // a shorter file leaves the rest zero
    // At most the record area is read, so the rest of a larger package file is ignored.
    size_t want = size < static_cast<long>(qvl::kKeyRecordsBytes) ? static_cast<size_t>(size) : qvl::kKeyRecordsBytes;
    ok = std::fread(records->data(), 1, want, f) == want;
  }
  std::fclose(f);
  return ok;
}

// Maps the modulus length in bytes to the key type, e.g. 128 bytes (1024-bit) gives 1 and 1024
// bytes (8192-bit) gives 4; 0 refuses the key.
int type_for_modulus(size_t bytes) {
  switch (bytes) {
    case 128: return 1;
    case 256: return 2;
    case 512: return 3;
    case 1024: return 4;
    default: return 0;
  }
}

void set_item(KeyBlobItem* item, uint16_t tag, uint16_t offset, uint16_t length) {
  item->header = {tag, offset, length, 0};
  std::memset(item->data, 0, sizeof item->data);
}

// Writes the item headers, then every item's data one after another.
uint32_t serialise(const KeyBlobItem* items, size_t count, unsigned char* blob) {
  // Data starts right after the header table, e.g. 40 bytes in for five 8-byte headers; each item
  // adds only header.length bytes, not its whole data array.
  size_t pos = count * sizeof(KeyBlobItemHeader);
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(blob + i * sizeof(KeyBlobItemHeader), &items[i].header, sizeof(KeyBlobItemHeader));
    std::memcpy(blob + pos, items[i].data, items[i].header.length);
    pos += items[i].header.length;
  }
  return static_cast<uint32_t>(pos);
}

void write_tag(KeyEntry* entry) {
  // Types 1 to 4 name a full entry and 5 to 8 the same key sizes in hash form; any other type
  // leaves the tag unchanged.
  static const char* const kTags[9] = {nullptr, "R1SA", "R2SA", "R4SA", "R8SA", "R1HA", "R2HA", "R4HA", "R8HA"};
  if (entry->type >= 1 && entry->type <= 8) std::memcpy(entry->tag, kTags[entry->type], 4);
}

void write_key_id(KeyEntry* entry) {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char id[32];
  // Fourteen digits of local date and time followed by rand() % 64, so the text is 15 or 16
  // characters; the modulo keeps the year at four digits.
  std::snprintf(id, sizeof id, "%04d%02d%02d%02d%02d%02d%02d", (t.tm_year + 1900) % 10000, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, std::rand() % 64);
  std::memcpy(entry->full.key_id, id, sizeof entry->full.key_id);  // 16 characters, no terminator
}

void fill_full_fields(KeyEntry* entry, size_t item_count, uint16_t blob_offset, uint32_t blob_size) {
  const uint16_t table = static_cast<uint16_t>(item_count * sizeof(KeyBlobItemHeader));
  write_key_id(entry);
  entry->full.item_count = static_cast<uint8_t>(item_count);
  entry->full.item_header_size = sizeof(KeyBlobItemHeader);
  entry->full.blob_offset = blob_offset;
  entry->full.blob_size = static_cast<uint16_t>(blob_size);
  entry->full.data_offset = static_cast<uint16_t>(blob_offset + table);
  // For an empty blob (blob_size 0) data_size is 0 rather than wrapping below zero.
  entry->full.data_size = static_cast<uint16_t>(blob_size > table ? blob_size - table : 0);
  // size started at sizeof(KeyEntry) in qvl_key_entry_init, so afterwards it covers the entry and
  // its blob.
  entry->size += blob_size;
}

// The common completion of the v2 and v3 entries.
int complete_entry(int hash_mode, int type, const KeyBlobItem* items, size_t item_count, unsigned char* blob, KeyEntry* entry, uint16_t blob_offset) {
  entry->type = static_cast<uint8_t>(type);
  // The items are serialised into blob in hash mode too, so blob needs room for them either way.
  uint32_t blob_size = type != 0 ? serialise(items, item_count, blob) : 0;
  const size_t table = item_count * sizeof(KeyBlobItemHeader);
  int result = 0;
  if (hash_mode && type != 0) {
    // Hash mode shifts the type by 4, e.g. a 2048-bit key's type 2 becomes 6 ("R2HA"); only the
    // data after the header table is hashed, and the full fields and size stay untouched.
    entry->type = static_cast<uint8_t>(type + 4);
    mbedtls_sha256_ret(blob + table, blob_size - table, entry->hash, 0);
  } else if (hash_mode) {
    entry->type = 4;  // refused by every check that wants a hash entry
    fill_full_fields(entry, item_count, blob_offset, 0);
  } else if (type != 0) {
    fill_full_fields(entry, item_count, blob_offset, blob_size);
    // Only a full, non-hash entry returns non-zero, its blob size; hash mode and a refused key
    // return 0.
    result = static_cast<int>(blob_size);
  }
  write_tag(entry);
  return result;
}

}  // namespace

void qvl_key_entry_init(KeyEntry* entry) {
  std::memset(entry, 0, sizeof *entry);
  std::memcpy(entry->magic, "@KEY", 4);
  entry->size = sizeof(KeyEntry);
  entry->version = 1;
  entry->entry_size = sizeof(KeyEntry);
}

bool qvl_min_rsa_montgomery(const unsigned char* n_le, uint32_t words, uint32_t* rr, uint32_t* n0inv) {
  // The modulus must be non-empty and odd, as Montgomery arithmetic needs.
  if (words == 0 || (n_le[0] & 1) == 0) return false;
  mbedtls_mpi n, r;
  mbedtls_mpi_init(&n);
  mbedtls_mpi_init(&r);
  int ret = mpi_read_binary_x(&n, n_le, 4 * static_cast<size_t>(words));
  const size_t w = qvl::mpi_words32(&n);
  if (ret == 0) ret = mbedtls_mpi_lset(&r, 1);
  // RR is 2^(64w) mod n, the square of R = 2^(32w), with w taken from qvl::mpi_words32 of n.
  if (ret == 0) ret = mbedtls_mpi_shift_l(&r, 64 * w);
  if (ret == 0) ret = mbedtls_mpi_mod_mpi(&r, &r, &n);
  std::vector<unsigned char> bytes(4 * static_cast<size_t>(words));
  // Written little-endian and zero-padded to words, so rr receives exactly 4 * words bytes.
  if (ret == 0) ret = mbedtls_mpi_write_binary_le(&r, bytes.data(), bytes.size());
  mbedtls_mpi_free(&n);
  mbedtls_mpi_free(&r);
  if (ret != 0) return false;
  std::memcpy(rr, bytes.data(), bytes.size());
  // Newton's iteration doubles the correct low bits of the inverse each step.
  const uint32_t n0 = qvl::get_le32(n_le);
  // For odd n0, n0 is its own inverse modulo 8 (3 correct bits); five steps give 6, 12, 24 and 48
  // bits, enough for 32.
  uint32_t inv = n0;
  for (int i = 0; i < 5; ++i) inv *= 2 - n0 * inv;
  *n0inv = static_cast<uint32_t>(0u - inv);
  return true;
}

namespace {

// The five v3 items of the key in `rec`; the caller has made sure that the
// key loads.
int v3_items(const qvl::KeyRecord* rec, KeyBlobItem items[kKeyBlobV3Items], uint32_t* size) {
  const uint32_t n_words = rec[qvl::kN].words(), e_words = rec[qvl::kE].words();
  if (n_words > qvl::kKeyRecordMaxWords || e_words > qvl::kKeyRecordMaxWords) return 0;
  const size_t m = 4 * static_cast<size_t>(n_words);
  const int type = type_for_modulus(m);
  if (type == 0) return 0;

  // Modulus and RR items are at least 512 bytes, so a 256-byte modulus is zero-padded; with a
  // one-word exponent the offsets run 40, 552, 556, 1068, 1072 and size ends at 1076.
  const uint16_t n_len = static_cast<uint16_t>(m > 512 ? m : 512);
  const uint16_t e_len = static_cast<uint16_t>(4 * e_words);
  set_item(&items[0], kItemModulus, 40, n_len);
  std::memcpy(items[0].data, rec[qvl::kN].value, m);
  set_item(&items[1], kItemExponent, static_cast<uint16_t>(40 + n_len), e_len);
  // Only the first exponent word is copied; any further bytes of that item stay zero.
  std::memcpy(items[1].data, rec[qvl::kE].value, e_len < 4 ? e_len : 4);
  set_item(&items[2], kItemRR, static_cast<uint16_t>(items[1].header.offset + e_len), n_len);
  set_item(&items[3], kItemN0inv, static_cast<uint16_t>(items[2].header.offset + n_len), 4);
  set_item(&items[4], kItemWords, static_cast<uint16_t>(items[3].header.offset + 4), 4);

  uint32_t rr[qvl::kKeyRecordMaxWords] = {}, n0inv = 0;
  if (!qvl_min_rsa_montgomery(rec[qvl::kN].value, n_words, rr, &n0inv)) return 0;
  // rr is sized for the largest record; only the m bytes of this modulus go into the item.
  std::memcpy(items[2].data, rr, m);
  std::memcpy(items[3].data, &n0inv, 4);

  const uint32_t words = n_words;
  std::memcpy(items[4].data, &words, 4);
  *size = items[4].header.offset + 4u;
  return type;
}

// The two v2 items: modulus and exponent as the records hold them.
int v2_items(const qvl::KeyRecord* rec, KeyBlobItem items[kKeyBlobV2Items], uint32_t* size) {
  const uint32_t n_words = rec[qvl::kN].words(), e_words = rec[qvl::kE].words();
  if (n_words > qvl::kKeyRecordMaxWords || e_words > qvl::kKeyRecordMaxWords) return 0;
  const int type = type_for_modulus(4 * static_cast<size_t>(n_words));
  if (type == 0) return 0;
  const uint16_t n_len = static_cast<uint16_t>(4 * n_words), e_len = static_cast<uint16_t>(4 * e_words);
  // v2 data starts after two 8-byte headers and is not padded: a 2048-bit key with a one-word
  // exponent gives 16 + 256 + 4 = 276 bytes.
  set_item(&items[0], kItemModulus, 16, n_len);
  std::memcpy(items[0].data, rec[qvl::kN].value, n_len);
  set_item(&items[1], kItemExponent, static_cast<uint16_t>(16 + n_len), e_len);
  std::memcpy(items[1].data, rec[qvl::kE].value, e_len);
  *size = 16u + n_len + e_len;
  return type;
}

}  // namespace

int qvl_create_key_info_from_file_x(const char* path, KeyBlobItem items[kKeyBlobV3Items], uint32_t* size) {
  std::vector<qvl::KeyRecord> rec;
  if (!read_records(path, &rec)) return 0;
  const int type = v3_items(rec.data(), items, size);
  if (type == 0) return 0;
  qvl::RsaContext key;  // the file must hold a key the loader reads
  // Besides parsing its records, the file must also load as an RSA key; otherwise 0 is returned
  // although items and size were already filled.
  return qvl_rd_load_rsa_key_file(&key.ctx, path) == 0 ? type : 0;
}

int qvl_create_key_from_file_x(int hash_mode, const char* path, unsigned char* blob, KeyEntry* entry,
                               uint16_t blob_offset) {
  std::vector<KeyBlobItem> items(kKeyBlobV3Items);
  uint32_t size = 0;  // the serialised items give it again
  int type = qvl_create_key_info_from_file_x(path, items.data(), &size);
  return complete_entry(hash_mode, type, items.data(), kKeyBlobV3Items, blob, entry, blob_offset);
}

int qvl_create_key_from_package(int hash_mode, const qvl::LoadedPackage& package, unsigned char* blob,
                                KeyEntry* entry, uint16_t blob_offset) {
  std::vector<KeyBlobItem> items(kKeyBlobV3Items);
  uint32_t size = 0;
  // A package whose key_status is not 0 gives type 0, so the entry is completed as a refused key.
  const int type = package.key_status() == 0 ? v3_items(package.records(), items.data(), &size) : 0;
  return complete_entry(hash_mode, type, items.data(), kKeyBlobV3Items, blob, entry, blob_offset);
}

int qvl_create_key_info_from_file(const char* path, KeyBlobItem items[kKeyBlobV2Items], uint32_t* size, int with_d) {
  if (with_d != 0) return 0;  // no caller asks for D in a blob
  std::vector<qvl::KeyRecord> rec;
  if (!read_records(path, &rec)) return 0;
  return v2_items(rec.data(), items, size);
}

int qvl_create_key_from_file(int hash_mode, const char* path, unsigned char* blob, KeyEntry* entry,
                             uint16_t blob_offset) {
  std::vector<KeyBlobItem> items(kKeyBlobV2Items);
  uint32_t size = 0;
  int type = qvl_create_key_info_from_file(path, items.data(), &size, 0);
  return complete_entry(hash_mode, type, items.data(), kKeyBlobV2Items, blob, entry, blob_offset);
}

int qvl_create_key_v2_from_package(int hash_mode, const qvl::LoadedPackage& package, unsigned char* blob,
                                   KeyEntry* entry, uint16_t blob_offset) {
  std::vector<KeyBlobItem> items(kKeyBlobV2Items);
  uint32_t size = 0;
  const int type = v2_items(package.records(), items.data(), &size);
  return complete_entry(hash_mode, type, items.data(), kKeyBlobV2Items, blob, entry, blob_offset);
}
