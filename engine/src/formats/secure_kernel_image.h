// The SecureKernelImage that imgsig writes from an Android boot image, and
// the pieces binsig shares with it.
//
// Classic form (input header version other than 1):
//   [0, 1024)     input header page, part sizes replaced by protected sizes
//   [1024, 1344)  SecureArea ("QVLSECU!")
//   [1344, 1536)  input header page bytes 1344..1535
//   [1536, 2048)  signature over bytes 0..1535 (key length bytes), random fill
//   2048...       protected kernel, ramdisk, second stage (those present)
//   512           UpgradeSignature
// Header-version-1 form: a 4096-byte header area (input page, then the
// SecureArea at 2048, zeros, signature over 0..3583 at 3584), the protected
// kernel from its byte 2048 on, ramdisk, second stage, the kernel's first
// 2048 protected bytes, the UpgradeSignature.
//
// Secured binary (binsig): the 32-byte key hash of the signing key, the
// protected part of the whole input (not grown), the UpgradeSignature.
//
// A protected part is an EncryptedPayload of the part (random AES key and IV)
// whose ControlBlock is transformed with the package's user key; in a kernel
// image it is grown with zeros to a multiple of 2048.
// All integers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kBootHeaderPage = 2048;       // the output layout always steps in 2048 bytes
constexpr size_t kBootV1HeaderArea = 4096;
constexpr size_t kSecureAreaClassicAt = 1024;
constexpr size_t kSecureAreaV1At = 2048;
constexpr size_t kClassicSignedBytes = 1536;
constexpr size_t kV1SignedBytes = 3584;
constexpr uint32_t kSecureAreaVersion = 0x905;
constexpr size_t kSecureParts = 3;
constexpr size_t kSecuredBinaryHashSize = 32;  // the key hash in front of a secured binary

#pragma pack(push, 1)
struct SecurePartRecord {
  uint32_t offset;            // 0: of the protected part in the output
  uint32_t plain_size;        // 4: from the input header
  uint32_t protected_size;    // 8
  uint32_t page_size;         // 12: from the input header
  uint32_t protected_size2;   // 16
  uint8_t zero20[44];         // 20
  uint8_t key_hash[32];       // 64: SHA-256 of the signing key's modulus words and exponent
};

struct SecureArea {
  char marker[8];             // 0: "QVLSECU!"
  uint32_t version;           // 8: 0x905
  uint32_t part_count;        // 12
  char stamp[16];             // 16: "%04d%02d%02d%02d%02d%02d%02d", no terminator
  SecurePartRecord parts[kSecureParts];  // 32: kernel, ramdisk, second stage
};
#pragma pack(pop)

static_assert(sizeof(SecurePartRecord) == 96, "SecurePartRecord is 96 bytes");
static_assert(offsetof(SecurePartRecord, key_hash) == 64, "key hash at 64");
static_assert(sizeof(SecureArea) == 320, "SecureArea is 320 bytes");
static_assert(offsetof(SecureArea, parts) == 32, "part records at 32");
static_assert(kSecureAreaClassicAt + sizeof(SecureArea) == 1344, "the classic area ends at 1344");
