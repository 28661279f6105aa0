// The v2 firmware-image-package header as the device's v2 check reads it.
// It is the payload of an EncryptedPayload at image offset 0x10000 (the
// header's ControlBlock transformed with the BL2 signer's key); once the
// block is undone and the AES layer taken off, the header starts at the
// beginning of that area. All integers little-endian.
//
//   [0, 16)          not read
//   [16, 416)        ten part entries (FipTocEntry: UUID, offset, size, flags)
//   [3200, 3520)     ten 32-byte key hashes, one per part entry index
//   [3520, 14320)    ten 1080-byte key blocks (MinRsaKey, then its hash at 1048)
//
// A part's area starts at image offset 0x10000 + entry offset - 0x4000 and
// is an EncryptedPayload of its own, whose ControlBlock is transformed with
// the key of the first key block carrying the entry's key hash.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fip_header.h"
#include "min_rsa.h"

constexpr size_t kFipV2Parts = 10;
constexpr size_t kFipV2KeyBlocks = 10;
constexpr uint64_t kFipV2OffsetBase = 0x4000;  // entry offsets count from 16 KiB before the header

#pragma pack(push, 1)
struct FipV2KeyBlock {
  uint8_t min_rsa_key[sizeof(MinRsaKey)];  // 0: the signer's key
  uint8_t zero1036[12];
  uint8_t key_hash[32];  // 1048: SHA-256 of the modulus words and the exponent
};

struct FipHeaderV2 {
  uint8_t zero0[16];
  FipTocEntry parts[kFipV2Parts];               // 16
  uint8_t zero416[2784];
  uint8_t key_hashes[kFipV2Parts][32];          // 3200: the hash of each entry's signer
  FipV2KeyBlock key_blocks[kFipV2KeyBlocks];    // 3520
};
#pragma pack(pop)

static_assert(sizeof(FipV2KeyBlock) == 1080 && offsetof(FipV2KeyBlock, key_hash) == 1048, "FipV2KeyBlock");
static_assert(offsetof(FipHeaderV2, parts) == 16 && offsetof(FipHeaderV2, key_hashes) == 3200 &&
                  offsetof(FipHeaderV2, key_blocks) == 3520,
              "FipHeaderV2 fields");
static_assert(sizeof(FipHeaderV2) == 14320, "FipHeaderV2 ends after its tenth key block");
static_assert(sizeof(FipHeaderV2) + 512 <= kFipHeaderSize, "header and its ControlBlock fit 16 KiB");
