// The BL3x package formats: the 656-byte signed "@QVL" header of a later
// boot stage, the 1168-byte key area that names the signing key, and the
// 256-byte "BL3X-HDR" block that carries the part descriptor of a raw image's
// ImageInfoHeader. A v3 package is
//
//   [Bl3xInfoBlock 256, only when the input had an ImageInfoHeader]
//   Bl3xKeyArea 1168
//   Bl3xHeader 656        \  AES-256-CBC (package key, zero IV) in signed mode;
//   payload P             /  header + payload fill whole 512-byte sectors
//
// A v2 output (kernel and binary signing) is
//   [ImageInfoHeader 80] Bl3xKeyArea 1168, RSA-transformed ControlBlock 512,
//   the rest of the EncryptedPayload.
// All integers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "control_block.h"
#include "key_blob.h"

constexpr size_t kBl3xHeaderSize = 656;
constexpr size_t kBl3xKeyAreaSize = 1168;
constexpr size_t kBl3xInfoBlockSize = 256;
constexpr size_t kBl3xKeyBlobOffset = 48;             // v3 KeyBlob right behind the KeyEntry
constexpr size_t kBl3xMinRsaOffset = kBl3xKeyBlobOffset + 5 * sizeof(KeyBlobItemHeader);  // 88
constexpr size_t kBl3xKeyHashOffset = 1136;           // SHA-256 of n words and e of the MinRsaKey
constexpr size_t kBl3xKeyHashedBytes = 516;
constexpr size_t kBl3xSignatureArea = 144;            // 512 bytes, the signature ends at 656
constexpr size_t kBl3xSignedFrom = 16;                // the header digest starts here
constexpr char kBl3xMagic[4] = {'@', 'Q', 'V', 'L'};
constexpr char kBl3xInfoMagic[8] = {'B', 'L', '3', 'X', '-', 'H', 'D', 'R'};

#pragma pack(push, 1)
struct Bl3xHeader {
  uint8_t zero0[16];          // 0: not covered by the digest
  char magic[4];              // 16: "@QVL"
  uint32_t one;               // 20: 1
  uint8_t zero24[8];          // 24
  uint64_t payload_size;      // 32: P, after padding
  uint32_t header_size;       // 40: 656
  uint32_t zero44;            // 44
  uint8_t payload_digest[32]; // 48: SHA-256 of the padded plain payload
  uint8_t part_type[16];      // 80: part identifier (signed mode)
  uint8_t aes_key[32];        // 96: the package AES key (signed mode)
  uint8_t zero128[16];        // 128
  uint8_t signature[512];     // 144: signature in its last L bytes, or the digest in the last 32
};

struct PartDescriptor {
  uint64_t value1;
  uint64_t value2;
  uint64_t value3;
  uint32_t value4;
  uint32_t value5;
};

// The 80 bytes a raw BL3x image may begin with (inside a 512-byte area).
struct ImageInfoHeader {
  uint32_t magic;             // 0: 0x12348765
  uint32_t not4;              // 4
  uint64_t value1;            // 8
  uint64_t value2;            // 16
  uint32_t value4;            // 24
  uint32_t not28;             // 28
  uint64_t value3;            // 32
  uint32_t value5;            // 40
  uint32_t not44;             // 44
  uint8_t not48[32];          // 48
};

struct Bl3xInfoBlock {
  char magic[8];              // 0: "BL3X-HDR"
  uint32_t zero8;             // 8
  uint32_t size;              // 12: 256
  PartDescriptor descriptor;  // 16
  uint8_t image_info[kImageInfoSize];  // 48: copy of the ImageInfoHeader
  uint8_t zero128[128];       // 128
};
#pragma pack(pop)

static_assert(sizeof(Bl3xHeader) == kBl3xHeaderSize, "Bl3xHeader is 656 bytes");
static_assert(offsetof(Bl3xHeader, payload_size) == 32 && offsetof(Bl3xHeader, payload_digest) == 48 &&
                  offsetof(Bl3xHeader, part_type) == 80 && offsetof(Bl3xHeader, aes_key) == 96 &&
                  offsetof(Bl3xHeader, signature) == kBl3xSignatureArea,
              "Bl3xHeader fields");
static_assert(sizeof(PartDescriptor) == 32, "PartDescriptor is 32 bytes");
static_assert(sizeof(ImageInfoHeader) == kImageInfoSize, "ImageInfoHeader is 80 bytes");
static_assert(offsetof(ImageInfoHeader, value3) == 32 && offsetof(ImageInfoHeader, value5) == 40,
              "ImageInfoHeader fields");
static_assert(sizeof(Bl3xInfoBlock) == kBl3xInfoBlockSize, "Bl3xInfoBlock is 256 bytes");
static_assert(offsetof(Bl3xInfoBlock, image_info) == 48, "ImageInfoHeader copy at 48");
static_assert(kBl3xMinRsaOffset == 88 && kBl3xMinRsaOffset + sizeof(MinRsaKey) == 1124,
              "the MinRsaKey ends where the zero bytes before the key hash start");

// The identifier of a part type ("bl30", "bl301", "bl31", "bl32", "bl33") as
// the firmware image package stores a UUID; null for any other name.
const uint8_t* qvl_bl3x_part_type(const char* name);

// The descriptor a raw image's ImageInfoHeader carries.
PartDescriptor qvl_part_descriptor(const ImageInfoHeader& info);

// The padded payload size for an unpadded length n: header and payload fill
// whole 512-byte sectors.
constexpr uint64_t qvl_bl3x_padded_size(uint64_t n) { return ((n + 1167) / 512) * 512 - kBl3xHeaderSize; }
static_assert(qvl_bl3x_padded_size(1) == 368, "a 1-byte payload fills one 1024-byte sector pair");
