// PKCS#1 v1.5 signatures with SHA-256 made with the engine's own private
// operation (rsa_private), so that keys from binary key files (used with N
// and D directly) sign as well as keys with CRT values.
#pragma once

#include <mbedtls/rsa.h>

#include <cstddef>

// The DER DigestInfo header PKCS#1 puts in front of a SHA-256 digest.
extern const unsigned char kSha256DigestInfo[19];

// Writes the ctx->len-byte signature of the 32-byte `digest` to `sig`.
// 0, MBEDTLS_ERR_RSA_BAD_INPUT_DATA for a key too short for the encoding or
// too long for the library, or the code of rsa_private.
int qvl_rsa_sign_sha256(mbedtls_rsa_context* ctx, const unsigned char digest[32], unsigned char* sig);

// The same for `len` bytes of data, hashed here.
int qvl_rsa_sign_sha256_data(mbedtls_rsa_context* ctx, const void* data, size_t len, unsigned char* sig);
