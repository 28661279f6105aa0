// Plain file encryption of bootloader parts with the AES key of a key
// package (or an AesKeyFile): BL2 (first 64 KiB as one CBC chain, zero IV),
// BL30 (m3: independent 2048-byte chunks, zero IV) and BL40 (m4: m3 with the
// key replaced by the SHA-256 of its first 16 bytes).
#pragma once

#include <string>

#include "loaded_package.h"
#include "part_selector.h"
#include "result_codes.h"

struct SpanEncOptions {
  std::string input;
  std::string aeskey;  // required: AesKeyFile (32 bytes) or key package (6976 bytes)
  std::string output;  // default "<input>.enc"
  // The package `aeskey` names, when the caller has read it for its run
  // already: the AES key is taken from it.
  const qvl::LoadedPackage* package = nullptr;
};

constexpr unsigned kBl2EncryptedSpan = 65536;  // the BL2 the boot ROM decrypts

// The size checks run before anything is written, and the output is written
// under a temporary name and renamed into place, so a failure leaves no
// plain copy at the output name.
int qvl_bl2_enc_file(const SpanEncOptions& o);
int qvl_bl30_bl40_enc_file(const SpanEncOptions& o, int selector);
