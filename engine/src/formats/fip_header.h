// The 16 KiB firmware-image-package header at offset 0x10000 of a
// bootloader image, and the records around it. It is the ARM Trusted
// Firmware table of contents extended by one key block per part, a table of
// the DDR firmware and a digest or RSA signature at its end. Offsets inside
// the header are counted from its start. All integers little-endian.
//
// Bootloader image:
//   [0, 0x10000)        BL2 area (in unsigned images with a USB BL2 its first
//                       16 bytes are the Bl2uRecord)
//   [0x10000, 0x14000)  FipHeader (AES-256-CBC encrypted in signed images)
//   [0x14000, ...)      DDR firmware payloads, each padded to 16 KiB
//   then                BL30, BL31, BL32, BL33 areas back to back
//   then                unsigned with a USB BL2: Lz4cHeader + LZ4 data, 16-aligned
//   end                 signed: the UpgradeSignature
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kFipHeaderOffset = 0x10000;  // image offset of the header
constexpr size_t kFipHeaderSize = 16384;
constexpr size_t kBl2AreaSize = 0x10000;
constexpr uint32_t kFipTocName = 0xAA640001;
constexpr uint32_t kFipSerial = 0x12345678;
constexpr size_t kFipParts = 4;       // BL30, BL31, BL32, BL33
constexpr size_t kFipKeyBlocks = 5;   // one per part; the fifth stays empty
constexpr size_t kFipDdrSlots = 10;
constexpr size_t kFipDdrAlign = 16384;
constexpr size_t kFipSignatureAreaSize = 512;
constexpr size_t kFipUnsignedDigestOffset = kFipHeaderSize - 32;  // 16352
constexpr size_t kFipDigestStart = 16;  // the first 16 bytes are not covered
constexpr uint32_t kFipKeyBits = 256;   // key-size field of a signed part's key block
constexpr char kDdrMagic[4] = {'@', 'D', 'F', 'M'};   // the DDR table and each of its descriptors
constexpr char kBl2uMagic[4] = {'B', 'L', '2', 'U'};  // both ends of a Bl2uRecord

#pragma pack(push, 1)
struct FipTocEntry {
  uint8_t uuid[16];   // in the package's byte order: first three fields little-endian
  uint64_t offset;    // from the start of the FipHeader
  uint64_t size;
  uint64_t flags;     // 0
};

struct FipKeyBlock {
  uint8_t zero0[8];
  uint8_t descriptor[32];  // PartDescriptor of the part
  uint32_t key_bits;       // 256 for a signed part, else 0
  uint8_t aes_key[32];     // signed part: the AES key its area is encrypted with
  uint8_t iv[16];          // zero: the IV of that area
  uint8_t min_rsa_key[1036];  // MinRsaKey of the part's signer (from its Bl3xKeyArea)
};

struct DdrDescriptor {
  char magic[4];              // "@DFM"
  uint8_t kept4[4];           // the blob's own bytes, carried unchanged
  uint32_t payload_offset;    // from the start of the FipHeader
  uint32_t payload_size;      // padded to a multiple of 16 KiB
  uint8_t kept16[16];
  uint8_t digest[32];         // SHA-256 of the padded payload
};

struct FipHeader {
  uint8_t zero0[16];                          // 0: not covered by the digest
  uint32_t toc_name;                          // 16: 0xAA640001
  uint32_t serial;                            // 20: 0x12345678
  uint64_t flags;                             // 24: 0
  FipTocEntry parts[kFipParts];               // 32
  FipTocEntry keys[kFipKeyBlocks];            // 192
  FipKeyBlock key_blocks[kFipKeyBlocks];      // 392
  char ddr_magic[4];                          // 6032: "@DFM"
  uint16_t ddr_count;                         // 6036: 0 to 10
  uint8_t zero6038[10];
  DdrDescriptor ddr[kFipDdrSlots];            // 6048
  uint8_t zero6688[9184];
  uint8_t signature[kFipSignatureAreaSize];   // 15872: signature at its end, or the digest
};

// At image offset 0 of an unsigned image that carries a USB BL2.
struct Bl2uRecord {
  char magic[4];         // "BL2U"
  uint32_t lz4c_offset;  // image offset of the Lz4cHeader
  uint32_t length;       // 128 + compressed size, rounded up to 16
  char magic2[4];        // "BL2U"
};

// What a DDR firmware input file starts with.
struct DdrFirmwareBlobHeader {
  uint8_t digest[32];          // SHA-256 of the rest of the file
  DdrDescriptor descriptor;    // starts with "@DFM"
};
#pragma pack(pop)

static_assert(sizeof(FipTocEntry) == 40, "FipTocEntry is 40 bytes");
static_assert(sizeof(FipKeyBlock) == 1128, "FipKeyBlock is 1128 bytes");
static_assert(offsetof(FipKeyBlock, descriptor) == 8 && offsetof(FipKeyBlock, key_bits) == 40 &&
                  offsetof(FipKeyBlock, aes_key) == 44 && offsetof(FipKeyBlock, iv) == 76 &&
                  offsetof(FipKeyBlock, min_rsa_key) == 92,
              "FipKeyBlock fields");
static_assert(sizeof(DdrDescriptor) == 64 && offsetof(DdrDescriptor, payload_offset) == 8 &&
                  offsetof(DdrDescriptor, digest) == 32,
              "DdrDescriptor fields");
static_assert(sizeof(FipHeader) == kFipHeaderSize, "FipHeader is 16 KiB");
static_assert(offsetof(FipHeader, parts) == 32 && offsetof(FipHeader, keys) == 192 &&
                  offsetof(FipHeader, key_blocks) == 392 && offsetof(FipHeader, ddr_magic) == 6032 &&
                  offsetof(FipHeader, ddr_count) == 6036 && offsetof(FipHeader, ddr) == 6048 &&
                  offsetof(FipHeader, zero6688) == 6688 && offsetof(FipHeader, signature) == 15872,
              "FipHeader fields");
static_assert(sizeof(Bl2uRecord) == 16, "Bl2uRecord is 16 bytes");
static_assert(sizeof(DdrFirmwareBlobHeader) == 96, "a DDR blob's payload starts at 96");

// A kind of part a firmware image package may list. Every reader knows a
// part by the first 32-bit word of its UUID.
struct FipPartKind {
  const char* type;   // its signer's type word ("bl30" ... "bl33", "bl301"); "" for BL2
  uint8_t uuid[16];   // in stored byte order
  const char* label;  // how the image check names an entry of this kind
};

// BL2, BL30, BL301, BL31, BL32, BL33. The BL2 row is named by the check only
// (no signer writes a BL2 entry), so only its first word is given.
constexpr size_t kFipPartKinds = 6;
extern const FipPartKind kFipPartKind[kFipPartKinds];

// The kind whose UUID starts with `word`, or whose type word is `type`
// (never the BL2 row); null for any other.
const FipPartKind* qvl_fip_part_by_word(uint32_t word);
const FipPartKind* qvl_fip_part_by_type(const char* type);

// The kinds of the assembly's four part slots, in slot order.
extern const FipPartKind* const kFipSlotKind[kFipParts];  // BL30, BL31, BL32, BL33

// Firmware image package key-entry UUIDs in stored byte order.
extern const uint8_t kFipKeyUuid[kFipKeyBlocks][16];  // key entries 0 to 4

// The first 32-bit word of a stored UUID (its first field).
uint32_t qvl_fip_uuid_word(const uint8_t uuid[16]);
