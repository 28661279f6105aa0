// The "@QVL" signed container: a 16-byte prefix, then the block
//
//   [0, 64)          SignedBlockHeader
//   [64, 576)        signature area: the RSA signature (key length bytes) or
//                    the 32-byte SHA-256 digest when unsigned; rest zero
//   [576, 576 + K)   key area: the signer's full-key KeyEntry and KeyBlob
//                    (blob at block offset 624), zero-padded; zero if unsigned
//   [576 + K, ...)   payload (P bytes)
//
// Digest: SHA-256 over the 64 header bytes, then the block from the
// hashed-data offset (64 + key length, or 32 unsigned) to its end, so it
// covers everything but the signature itself. All integers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kSignedPrefixSize = 16;
constexpr size_t kSignedHeaderSize = 64;
constexpr size_t kSignatureAreaOffset = 64;
constexpr size_t kSignatureAreaSize = 512;
constexpr size_t kKeyAreaOffset = kSignatureAreaOffset + kSignatureAreaSize;  // 576
constexpr size_t kKeyEntrySize = 48;
constexpr size_t kSignedBlobOffset = kKeyAreaOffset + kKeyEntrySize;          // 624
constexpr size_t kSignedBlockSize = 2248;   // every signed block of the generic writer
constexpr size_t kUnsignedKeyAreaSize = 3504;
constexpr uint32_t kSignatureTypeDigest = 0;
constexpr uint32_t kSignatureTypeRsaSha256 = 1;
constexpr char kSignedBlockMagic[4] = {'@', 'Q', 'V', 'L'};
constexpr size_t kBl2PayloadSize = 0xB000;  // fixed payload of an output named "bl2.encrypt"

#pragma pack(push, 1)
struct SignedBlockHeader {
  char magic[4];               // 0: "@QVL"
  uint32_t total_size;         // 4: 64 + 512 + K + P
  uint8_t header_size;         // 8: 64
  uint8_t signer_index;        // 9: position of the signing key in the root matrix
  uint8_t fixed10;             // 10: 1
  uint8_t fixed11;             // 11: 1
  uint32_t reserved12;         // 12
  uint32_t signature_type;     // 16: 1 RSA PKCS#1 v1.5 SHA-256, 0 digest only
  uint32_t signature_offset;   // 20: 64
  uint32_t signature_size;     // 24: 512
  uint32_t hashed_offset;      // 28: 64 + key length, or 32
  uint32_t key_type;           // 32: KeyEntry type 1..4, 0 unsigned
  uint32_t key_offset;         // 36: 576
  uint32_t key_area_size;      // 40: K
  uint32_t hashed_length;      // 44: total size - hashed offset
  uint32_t reserved48;         // 48
  uint32_t payload_offset;     // 52: 576 + K
  uint32_t payload_size;       // 56: P
  uint32_t reserved60;         // 60
};
#pragma pack(pop)

static_assert(sizeof(SignedBlockHeader) == kSignedHeaderSize, "SignedBlockHeader is 64 bytes");
static_assert(offsetof(SignedBlockHeader, signature_type) == 16, "signature type at 16");
static_assert(offsetof(SignedBlockHeader, hashed_offset) == 28, "hashed offset at 28");
static_assert(offsetof(SignedBlockHeader, hashed_length) == 44, "hashed length at 44");
static_assert(offsetof(SignedBlockHeader, payload_size) == 56, "payload size at 56");

// What goes into one block: the payload (already padded), the key area, and
// for a signed block the key's type and length in bytes (0: unsigned).
struct SignedBlockParts {
  std::vector<uint8_t> payload;
  std::vector<uint8_t> key_area;
  uint32_t key_type = 0;
  uint32_t key_length = 0;
  uint8_t signer_index = 0;
};

// Lays out header, zero signature area, key area and payload, and computes
// the digest. For an unsigned block the digest is also placed at the start
// of the signature area; a signed block's caller puts the signature there.
// 0, or 1 when a size does not fit the 32-bit fields.
int qvl_signed_block_assemble(const SignedBlockParts& parts, std::vector<uint8_t>* block, uint8_t digest[32]);

// The digest of an assembled block, as the device computes it; 0 or 1 when
// the block is too short for its header's offsets.
int qvl_signed_block_digest(const uint8_t* block, size_t size, uint8_t digest[32]);

// Key area room in a 2248-byte signed block for a payload of P bytes, in
// signed arithmetic: negative when the payload leaves no room at all.
inline int64_t qvl_signed_key_room(size_t payload_size) {
  return static_cast<int64_t>(kSignedBlockSize) - static_cast<int64_t>(kSignedBlobOffset) -
         static_cast<int64_t>(payload_size);
}
