// Loading an RSA key from any of the engine's key-file forms, and the key
// self-test and structural checks that tell whether a loaded key works.
#pragma once

#include <mbedtls/rsa.h>

#include "result_codes.h"
#include "rsa_key_file.h"

// Loads the key in `path` into an initialised context; the form is chosen by
// the file size alone: 1696 or 1920 bytes a three-record file (N, E, D),
// 4680 an RsaKeyFile, 6976 a key package (its user key), anything else a
// TxtKeyFile. 0 on success; kKeyLoadNoFile without a path or when the file
// cannot be opened; kKeyLoadBadCount when a binary file claims more words
// than a record holds; kKeyLoadReadError when its records cannot be read;
// otherwise the library's code of a text line that cannot be read.
int qvl_rd_load_rsa_key_file(mbedtls_rsa_context* ctx, const char* path);

// The same load from the eight records of a key file or package already in
// memory, as the loader reads a 4680 or 6976-byte file: the same key, `len`
// and key-format flag. 0, kKeyLoadBadCount or the library's code.
int qvl_load_rsa_key_records(mbedtls_rsa_context* ctx, const qvl::KeyRecord records[qvl::kKeyComponents]);

// The key self-test: private then public operation over a 512-byte block
// must give the block back. 0 when the key works.
int qvl_rsa_key_verify(mbedtls_rsa_context* ctx);

// Structural checks for a full key (kind 0), a public key (1) or a private
// key (2); any other kind passes. 0 when they pass.
int qvl_rsa_key_check(mbedtls_rsa_context* ctx, int kind);
