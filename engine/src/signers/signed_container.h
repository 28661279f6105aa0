// The generic writer of "@QVL" signed files (16 zero bytes, then a
// SignedBlock): with a key a 2248-byte block signed with RSA PKCS#1 v1.5
// SHA-256; without one an unsigned block with the digest in the signature
// area and a 3504-byte zero key area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "result_codes.h"

// Signs `payload` (padded here with zeros to a multiple of 16, or to 0xB000
// for the output name "bl2.encrypt") into the bytes of a signed file. With
// `key_path` empty the block is unsigned. `signer_index` goes into header
// byte 9.
int qvl_signed_file_bytes(const std::vector<uint8_t>& payload, const std::string& key_path,
                          const std::string& output_name, int signer_index, std::vector<uint8_t>* file);

// qvl_signature_file_fix_v3: signs the file `input` (with a key: a 416-byte
// matrix pair or a 2264-byte keymax whose root matrix lists the key) into
// `output`, default "<input>.encrypt" signed or "<input>.pkg" unsigned.
// The output is written only when complete.
int qvl_signature_file_fix_v3(const std::string& input, const std::string& key, const std::string& output);
