// The key entries this engine's containers and matrices carry, built from a
// key file by the key-blob builder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "key_blob.h"

// The v3 hash-form entry (type 5 to 8, SHA-256 of the MinRsaKey) of the key
// in `path`; false when the blob builder does not accept the file (only
// 4680, 6976 and 1696-byte key files that load).
bool qvl_key_hash_entry_v3(const std::string& path, KeyEntry* entry);
// The v2 hash-form entry (SHA-256 of the modulus and exponent bytes).
bool qvl_key_hash_entry_v2(const std::string& path, KeyEntry* entry);
// Both of the user key of a package read once for the run.
bool qvl_key_hash_entry_v3(const qvl::LoadedPackage& package, KeyEntry* entry);
bool qvl_key_hash_entry_v2(const qvl::LoadedPackage& package, KeyEntry* entry);

// The full-key entry followed by its v3 blob, as a signed block's key area
// starts, with the blob at `blob_offset` of the enclosing block; `type` gets
// the entry type (1 to 4). false when the builder does not accept the file.
bool qvl_key_full_entry_v3(const std::string& path, unsigned blob_offset, std::vector<uint8_t>* entry_and_blob,
                           uint32_t* type);
