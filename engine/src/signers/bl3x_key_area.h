// The key area in front of BL3x packages and of the protected payloads of
// the kernel and binary signers, and the RSA transform of a ControlBlock
// that the v2 signer applies.
#pragma once

#include <mbedtls/rsa.h>

#include <cstdint>

#include "bl3x_package.h"
#include "loaded_package.h"
#include "result_codes.h"

// The signed-mode key area of the key in `key_path` (a key package, an
// RsaKeyFile or a three-record file): KeyEntry, v3 KeyBlob at area offset 48
// (its MinRsaKey at 88), zeros, and at 1136 the SHA-256 of the key's modulus
// words and exponent; the entry's size field holds 1168. 0 or a code above.
// The blob builder loads the key itself, which resets the key-format flag:
// load the signing key after this call.
int qvl_bl3x_key_area(const char* key_path, uint8_t area[kBl3xKeyAreaSize]);
// The same of the user key of a package the run has read once.
int qvl_bl3x_key_area(const qvl::LoadedPackage& package, uint8_t area[kBl3xKeyAreaSize]);

// The unsigned-mode key area: the bare KeyEntry start ("@KEY", size 48,
// version 1, entry size 48) and zeros.
void qvl_bl3x_unsigned_key_area(uint8_t area[kBl3xKeyAreaSize]);

// Transforms an EncryptedPayload's ControlBlock in place with the private
// key in `ctx`: 4 random bytes at 8, the 80 bytes at 256 saved to
// `saved_info` and zeroed, random filler from 336 on, then each key-length
// piece from offset 0 replaced by its private-key result. Every byte where a
// piece starts is zero (the filler byte there is zeroed), so every piece is
// below the modulus; a piece the operation still refuses fails the
// transform instead of being left as it was.
int qvl_v2_transform_block(mbedtls_rsa_context* ctx, uint8_t block[kControlBlockSize],
                           uint8_t saved_info[kImageInfoSize]);
