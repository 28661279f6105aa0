// Loading an RSA key from any of the engine's key-file forms, and the key
// self-test and structural checks that tell whether a loaded key works.
#pragma once

#include <mbedtls/rsa.h>

#include "result_codes.h"

// Loads the key in `path` into an initialised context; the form is chosen by
// the file size alone: 1696 or 1920 bytes a three-record file (N, E, D),
// 4680 an RsaKeyFile, 6976 a key package (its user key), anything else a
// TxtKeyFile. 0 on success; kKeyLoadNoFile without a path or when the file
// cannot be opened; kKeyLoadBadCount when a binary file claims more words
// than a record holds; kKeyLoadReadError when its records cannot be read;
// otherwise the library's code of a text line that cannot be read.
int qvl_rd_load_rsa_key_file(mbedtls_rsa_context* ctx, const char* path);

// The key self-test: private then public operation over a 512-byte block
// must give the block back. 0 when the key works.
int qvl_rsa_key_verify(mbedtls_rsa_context* ctx);

// Structural checks for a full key (kind 0), a public key (1) or a private
// key (2); any other kind passes. 0 when they pass.
int qvl_rsa_key_check(mbedtls_rsa_context* ctx, int kind);
