// A protected part: the EncryptedPayload of some input bytes (fresh AES key
// and IV from the strong generator, no compression) whose ControlBlock is
// transformed by the v2 signer's RSA step, as it stands in a secured kernel
// image or binary:
//
//   transformed ControlBlock | encrypted bytes 512..L-1 | encrypted bytes
//   0..511 | zero growth to a multiple of `grow_to`
//
// It is streamed from the input straight to its place in the output through
// one small buffer: one read, one AES and one SHA-256 pass, no temporary file.
#pragma once

#include <mbedtls/rsa.h>

#include <cstdint>
#include <cstdio>

#include "result_codes.h"

// The payload length L (the size padded to 512) and the protected size: the
// EncryptedPayload's L + 512 bytes grown to a multiple of `grow_to` (1: none).
constexpr uint64_t qvl_part_payload_length(uint64_t size) { return (size + 511) / 512 * 512; }
constexpr uint64_t qvl_part_protected_size(uint64_t size, uint64_t grow_to) {
  return (qvl_part_payload_length(size) + 512 + grow_to - 1) / grow_to * grow_to;
}

// Protects the `size` bytes at `offset` of `in` (whatever they begin with)
// and writes the protected part at `out_at` of `out`, leaving the output
// positioned at its end. 0 or a code above.
int qvl_write_protected_part(FILE* in, uint64_t offset, uint64_t size, uint64_t grow_to, mbedtls_rsa_context* ctx,
                             FILE* out, uint64_t out_at);
