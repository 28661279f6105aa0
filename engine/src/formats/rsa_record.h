// Raw RSA over a fixed-size record: the record is cut into pieces as long as
// the key's modulus and each piece, read as a big-endian number, is replaced
// by the result of the private or the public operation, without any padding
// scheme. The efuse pattern protection, the upgrade signature and the v2
// BL3x control blocks all transform a 512-byte record this way; the device
// reverses it piece by piece with the other half of the key. Every piece of
// such a record starts with a zero byte, so each lies below the modulus.
#pragma once

#include <mbedtls/rsa.h>

#include <cstddef>
#include <cstdint>

#include "result_codes.h"

// Transforms `size` bytes at `record` in place with rsa_private
// (use_private) or the library's public operation. The record is left
// unchanged when any piece fails.
int qvl_rsa_record_transform(mbedtls_rsa_context* ctx, uint8_t* record, size_t size, bool use_private);
