// The key package: everything a signing step needs in one 6976-byte file.
//
//   [0, 4680)     the user's RsaKeyFile (a shorter key file zero-padded)
//   [4680, 6944)  the signed keymax that lists the user key
//   [6944, 6976)  the AES-256 key of the bootloader parts
//
// Readers rely on the exact size: the key loader reads the first 4416 bytes
// of a 6976-byte file as the user key's eight records, the keymax is read at
// 4680, and AES-key readers take the last 32 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "key_matrix.h"
#include "result_codes.h"
#include "rsa_key_file.h"

constexpr size_t kPackageUserKeySize = qvl::kRsaKeyFileBytes;
constexpr size_t kPackageKeymaxOffset = kPackageUserKeySize;
constexpr size_t kPackageAesKeyOffset = kPackageKeymaxOffset + kKeymaxSize;  // 6944
constexpr size_t kPackageAesKeySize = 32;
constexpr size_t kKeyPackageSize = kPackageAesKeyOffset + kPackageAesKeySize;

#pragma pack(push, 1)
struct KeyPackage {
  uint8_t user_key[kPackageUserKeySize];
  uint8_t keymax[kKeymaxSize];
  uint8_t aes_key[kPackageAesKeySize];
};
#pragma pack(pop)

static_assert(sizeof(KeyPackage) == 6976, "a key package is 6976 bytes");
static_assert(offsetof(KeyPackage, keymax) == 4680, "keymax at 4680");
static_assert(offsetof(KeyPackage, aes_key) == 6944, "AES key in the last 32 bytes");
