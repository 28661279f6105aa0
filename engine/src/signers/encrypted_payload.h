// The EncryptedPayload: a ControlBlock followed by the AES-256-CBC encrypted
// payload, zero-padded to a multiple of 512 bytes, whose first 512 encrypted
// bytes are moved to the end of the file:
//
//   [0, 512)        ControlBlock (key, IV, sizes, digest of the encrypted bytes)
//   [512, L)        encrypted payload bytes 512 .. L-1
//   [L, L + 512)    encrypted payload bytes 0 .. 511
//
// The payload is the plain input (without its first 512 bytes when it starts
// with an ImageInfoHeader), or an Lz4cHeader plus LZ4 data of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "control_block.h"
#include "result_codes.h"

// Option slots of the payload writer, as the bl3enc handler fills them; an
// empty slot means the option was not given.
struct PayloadEncOptions {
  std::string input;
  std::string aeskey;      // AesKeyFile or key package; missing file: random key
  std::string output;      // default "<input>.enc"
  std::string uclcompact;  // accepted, not read
  std::string compress;    // "lz4" compresses the payload behind an Lz4cHeader
};

struct PayloadDecOptions {
  std::string input;
  std::string output;  // default "<input>.dec"
};

// Writes an EncryptedPayload of `o.input` (qvl_bl3_enc_file). An input that
// already is one (its first 512 bytes pass qvl_ctrl_blk_check) gives 0 and
// writes nothing. Key and IV come from the strong generator; a given and
// existing aeskey replaces the key. The output is written under a temporary
// name and renamed into place on success (mode 0600: the block holds the key
// in the clear); a failure leaves neither. `written`, when not null, is set
// to true only when an output was written.
int qvl_bl3_enc_file(const PayloadEncOptions& o, bool* written = nullptr);

// Reverses the AES layer (qvl_dec_bl3_file): the output holds the L plain
// payload bytes with their padding (and any Lz4cHeader) kept.
int qvl_dec_bl3_file(const PayloadDecOptions& o);

// In-memory form for callers that must not put a plain payload on disk
// (the efuse pattern): `out` = EncryptedPayload of `plain` (no compression)
// under the given key and IV; `image_info` (80 bytes) may be null.
int qvl_payload_seal(const uint8_t* plain, size_t size, const uint8_t key_iv[kAesKeyIvSize],
                     const uint8_t* image_info, std::vector<uint8_t>* out);

// In-memory reader: checks the block, undoes the move and the AES layer and
// returns the L padded plain bytes (compression not undone; see
// qvl_lz4c_decompress). The block is returned in `cb` when not null.
int qvl_payload_open(const uint8_t* data, size_t size, std::vector<uint8_t>* plain, ControlBlock* cb);

// AES-256-CBC in place over `n` bytes (a multiple of 16) of memory as one
// chain, key and IV from `key_iv`; `encrypt` non-zero encrypts. 0 or
// kPayloadEncryptFailed.
int qvl_aes_cbc_buffer(uint8_t* data, size_t n, const uint8_t key_iv[kAesKeyIvSize], int encrypt);
