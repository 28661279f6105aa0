// The 512-byte "QVLC" control block in front of every encrypted payload. It
// carries the AES key, the IV, the payload digest and the sizes; signers
// transform it with an RSA key and the device checks it before it decrypts.
// All integers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "aes_sizes.h"
#include "result_codes.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the on-disk structs are read and written as host integers");

constexpr size_t kControlBlockSize = 512;
constexpr uint16_t kControlBlockVersion = 1;
constexpr uint32_t kImageInfoMagic = 0x12348765;  // first word of an ImageInfoHeader
constexpr size_t kImageInfoSize = 80;

#pragma pack(push, 1)
struct ControlBlock {
  uint16_t zero0;                 // 0
  uint16_t block_size;            // 2: 512
  uint16_t encrypted;             // 4: 1
  uint16_t version;               // 6: 1
  uint8_t rsa_random[4];          // 8: random once transformed with an RSA key
  char magic[4];                  // 12: "QVLC"
  uint32_t payload_length;        // 16: L, a multiple of 512
  uint32_t payload_offset;        // 20: 512
  uint32_t hashed_length;         // 24: L
  uint32_t encrypted_length;      // 28: L
  uint8_t digest[32];             // 32: SHA-256 of the L encrypted bytes, payload order
  uint8_t aes_key[kAesKeySize];   // 64
  uint8_t iv[kAesIvSize];         // 96
  uint8_t reserved112[24];        // 112
  char aes_stamp[27];             // 136: "AES-CBC%04d/%02d/%02d %02d:%02d:%02d"
  uint8_t reserved163[13];        // 163
  char rsa_stamp[40];             // 176: "RSA-SIG..." (never filled by this engine)
  uint8_t reserved216[34];        // 216
  uint16_t block_size2;           // 250: 512 again
  char magic2[4];                 // 252: "QVLC" again
  uint8_t image_info[kImageInfoSize];  // 256: copy of the input's ImageInfoHeader
  uint8_t tail[176];              // 336
};
#pragma pack(pop)

static_assert(sizeof(ControlBlock) == kControlBlockSize, "ControlBlock is 512 bytes");
static_assert(offsetof(ControlBlock, digest) == 32, "digest at 32");
static_assert(offsetof(ControlBlock, aes_key) == 64, "key at 64");
static_assert(offsetof(ControlBlock, iv) == 96, "IV at 96");
static_assert(offsetof(ControlBlock, aes_stamp) == 136, "AES stamp at 136");
static_assert(offsetof(ControlBlock, rsa_stamp) == 176, "RSA stamp at 176");
static_assert(offsetof(ControlBlock, block_size2) == 250, "second size at 250");
static_assert(offsetof(ControlBlock, magic2) == 252, "second magic at 252");
static_assert(offsetof(ControlBlock, image_info) == 256, "ImageInfoHeader copy at 256");
static_assert(offsetof(ControlBlock, tail) == 336, "tail at 336");

// 0 when the 512 bytes at `block` are a valid control block, else the code
// of the first failing test.
int qvl_ctrl_blk_check(const uint8_t* block);

// Writes the current local time stamp into a 512-byte block: mode 0 the
// "AES-CBC" stamp at offset 136, mode 1 the "RSA-SIG" stamp at offset 176.
// Any other mode or a null block fails.
int qvl_set_blk_time_stamp(int mode, uint8_t* block);

// Fills `cb` as the payload writer does for a payload of `padded_length`
// bytes (a multiple of 512): sizes, flags, magics, key and IV, and the
// ImageInfoHeader copy when `image_info` is not null. The digest and the
// time stamp are left zero for the caller.
void qvl_ctrl_blk_fill(ControlBlock* cb, uint32_t padded_length, const uint8_t key_iv[kAesKeyIvSize],
                       const uint8_t* image_info);
