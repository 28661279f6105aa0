/*
 * Builds the key area written ahead of BL3x packages and v2 payloads, and applies the v2 RSA
 * transform to a ControlBlock. Both signed-area overloads go through key_area and differ only in
 * where the blob builder takes its key. The unsigned area keeps just the start of a fresh
 * KeyEntry. The transform hands the image-info bytes it clears back to the caller in saved_info.
 */
#include "bl3x_key_area.h"

#include <mbedtls/sha256.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fip_header.h"
#include "le_bytes.h"
#include "rsa_engine.h"

namespace {

// `build` is one of the blob builders in full-key mode.
template <typename Build>
int key_area(uint8_t area[kBl3xKeyAreaSize], Build build) {
  std::memset(area, 0, kBl3xKeyAreaSize);
  KeyEntry entry;
  qvl_key_entry_init(&entry);
  std::vector<unsigned char> blob(kKeyBlobV3MaxBytes, 0);
  const int size = build(blob.data(), &entry);
  // A size of zero or less means the builder found no key. Any size other than the v3 blob's is
  // refused rather than truncated or padded.
  if (size <= 0) return kKeyAreaNoKey;
  if (static_cast<size_t>(size) != kKeyBlobV3Bytes) return kKeyAreaBlobSize;
  entry.size = kBl3xKeyAreaSize;
  std::memcpy(area, &entry, sizeof entry);
  std::memcpy(area + kBl3xKeyBlobOffset, blob.data(), kKeyBlobV3Bytes);
  // The hash covers a fixed span starting at the MinRsaKey offset, so it must run after the entry
  // and blob are copied in.
  mbedtls_sha256_ret(area + kBl3xMinRsaOffset, kBl3xKeyHashedBytes, area + kBl3xKeyHashOffset, 0);
  return 0;
}

}  // namespace

int qvl_bl3x_key_area(const char* key_path, uint8_t area[kBl3xKeyAreaSize]) {
  return key_area(area, [&](unsigned char* blob, KeyEntry* entry) {
    return qvl_create_key_from_file_x(0, key_path, blob, entry, kBl3xKeyBlobOffset);
  });
}

int qvl_bl3x_key_area(const qvl::LoadedPackage& package, uint8_t area[kBl3xKeyAreaSize]) {
  return key_area(area, [&](unsigned char* blob, KeyEntry* entry) {
    return qvl_create_key_from_package(0, package, blob, entry, kBl3xKeyBlobOffset);
  });
}

void qvl_bl3x_unsigned_key_area(uint8_t area[kBl3xKeyAreaSize]) {
  std::memset(area, 0, kBl3xKeyAreaSize);
  KeyEntry entry;
  qvl_key_entry_init(&entry);
  // Only the first 12 bytes of the initialized entry are kept, and the rest of the area stays
  // zero.
  std::memcpy(area, &entry, 12);  // magic, size, version, type 0, entry size
}

int qvl_v2_transform_block(mbedtls_rsa_context* ctx, uint8_t block[kControlBlockSize],
                           uint8_t saved_info[kImageInfoSize]) {
  const size_t len = ctx->len;
  if (len != 128 && len != 256 && len != 512) return kV2BadKeyLength;
  // These random bytes lie in the first piece, so they are set before any piece is transformed.
  for (size_t i = 8; i < 12; ++i) block[i] = static_cast<uint8_t>(std::rand());
  std::memcpy(saved_info, block + 256, kImageInfoSize);
  std::memset(block + 256, 0, kImageInfoSize);
  for (size_t i = 0; i < 176; ++i) {
    const size_t at = 336 + i;
    // Filler, but never where a piece starts: a leading zero byte keeps the
    // piece below every modulus of this length.
    block[at] = (i % len == 0 || at % len == 0) ? 0 : static_cast<uint8_t>(std::rand());
  }
  std::vector<uint8_t> out(len);
  for (size_t off = 0; off < kControlBlockSize; off += len) {
    // Example with len 256: pieces start at 0 and 256. Byte 256 was zeroed with the image info,
    // but byte 0 must already be zero in the input, or the transform fails.
    if (block[off] != 0 || rsa_private(ctx, block + off, out.data()) != 0) return kV2PieceFailed;
    std::memcpy(block + off, out.data(), len);
  }
  return 0;
}

const uint8_t* qvl_bl3x_part_type(const char* name) {
  const FipPartKind* kind = qvl_fip_part_by_type(name);
  // Null when the name is not a known FIP part type, which the v3 signer reports as a bad type.
  return kind ? kind->uuid : nullptr;
}

PartDescriptor qvl_part_descriptor(const ImageInfoHeader& info) {
  PartDescriptor d;
  d.value1 = info.value1;
  d.value2 = info.value2;
  d.value3 = info.value3;
  d.value4 = info.value4;
  d.value5 = info.value5;
  return d;
}
