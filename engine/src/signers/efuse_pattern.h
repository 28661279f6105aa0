// The EfusePattern: the 512-byte image of the SoC's secure-boot efuses, and
// its protected 1024-byte form, the EncryptedEfusePattern.
//
// EfusePattern (every byte not listed is zero):
//   [12, 16)    kind value: 0 here (the password and customer-ID patterns put theirs here)
//   [32, 64)    AES key of the bootloader parts (when there is one)
//   [80, 96)    first 16 bytes of the second package's AES key (m4 co-processor)
//   [160, 192)  configuration bits: efuse bit n is bit (n mod 8) of byte 160 + n / 8
//   [320, 352)  root-key hash of the keymax
//   [352, 384)  root-key hash of the second package's keymax (m4)
//
// EncryptedEfusePattern: an EncryptedPayload of the 512 pattern bytes (a
// ControlBlock, then the 512 encrypted bytes) under a fresh random AES key
// and IV, whose block gets 4 random bytes at 8 and zeros at 256..335 and is
// then transformed with the private operation of the protection key in two
// 256-byte pieces. The device undoes the pieces with the public operation:
// the AES key inside is therefore readable to whoever has the protection
// key's public half. That is the device's design; the pattern is kept as it
// reads it, and the engine never prints a recovered key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <mbedtls/rsa.h>

#include "control_block.h"
#include "result_codes.h"

constexpr size_t kEfusePatternSize = 512;
constexpr size_t kEncryptedEfusePatternSize = 1024;
constexpr size_t kEfuseAesKeyOffset = 32;
constexpr size_t kEfuseM4AesKeyOffset = 80;
constexpr size_t kEfuseM4AesKeyBytes = 16;
constexpr size_t kEfuseConfigOffset = 160;
constexpr size_t kEfuseConfigBytes = 32;
constexpr size_t kEfuseRootHashOffset = 320;
constexpr size_t kEfuseM4RootHashOffset = 352;
constexpr size_t kEfuseRsaRandomOffset = 8;    // block bytes made random before the transform
constexpr size_t kEfuseClearedFrom = 256;      // block bytes cleared before the transform
constexpr size_t kEfuseClearedTo = 336;

static_assert(kEfuseM4RootHashOffset + 32 <= kEfusePatternSize, "fields inside the pattern");
static_assert(kEncryptedEfusePatternSize == kControlBlockSize + kEfusePatternSize, "block plus one payload");
static_assert(kEfuseClearedTo == offsetof(ControlBlock, tail), "the ImageInfoHeader copy is cleared");

// What goes into a pattern; a null pointer leaves its fields and bits out.
struct EfuseSources {
  const uint8_t* aes_key = nullptr;       // 32 bytes
  const uint8_t* root_hash = nullptr;     // 32 bytes, always given by efsgen
  const uint8_t* m4_aes_key = nullptr;    // 32 bytes (the first 16 are used)
  const uint8_t* m4_root_hash = nullptr;  // 32 bytes
};

// Builds the 512 pattern bytes with the configuration bits efsgen sets.
void qvl_efuse_pattern_build(const EfuseSources& src, uint8_t pattern[kEfusePatternSize]);

// In memory: the protected form of a plain pattern, with the protection key
// (or any loaded 2048-bit key) in `ctx`; AES key, IV and the 4 block bytes
// come fresh from the strong generator.
int qvl_efuse_protect(mbedtls_rsa_context* ctx, const uint8_t plain[kEfusePatternSize],
                      uint8_t out[kEncryptedEfusePatternSize]);
// In memory: the plain pattern of a protected one.
int qvl_efuse_unprotect(mbedtls_rsa_context* ctx, const uint8_t protected_form[kEncryptedEfusePatternSize],
                        uint8_t plain[kEfusePatternSize]);

// Writes `n` bytes to `path` under a temporary name, renamed into place
// when every byte is written; `secret` keeps it owner-only.
int qvl_efuse_write(const std::string& path, const uint8_t* data, size_t n, bool secret);

// The file forms, with the protection key. qvl_efuse_encrypt reads a plain
// 512-byte pattern from `input` and writes its protected form to `output`;
// with a `round_trip` name it also writes the plain pattern recovered from
// that protected form there, both files renamed into place together.
// qvl_efuse_decrypt reads a 1024-byte protected pattern and writes the plain
// 512 bytes, owner-only, to `output` ("" gives "<input>.dec"). A failure
// leaves no output behind. Key failures return the codes of
// efuse_protection_key.h.
int qvl_efuse_encrypt(const std::string& input, const std::string& output, const std::string& round_trip = "");
int qvl_efuse_decrypt(const std::string& input, const std::string& output);
