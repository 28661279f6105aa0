// The PemKeyFile: a PKCS#1 RSA private key in PEM armour, with an optional
// AES KEY block and a help-info block. The DER inside uses fixed lengths:
// every INTEGER is written at the full length of its component.
#pragma once

#include <mbedtls/rsa.h>

#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "result_codes.h"

constexpr const char* kPemKeyLabel = "RSA PRIVATE KEY";
constexpr const char* kPemAesLabel = "AES KEY";
constexpr const char* kPemHelpLabel = "QUARVEL HELP INFO";

// "-----BEGIN <label>-----" / "-----END <label>-----"
std::string qvl_pem_armour(const char* word, const char* label);

// Reads the RSA PRIVATE KEY block of a PemKeyFile into the context, which is
// set up again first (so the key is used with its CRT values). 0 or -1 (no
// path, no file, no BEGIN marker, a block too long, or a DER the fixed
// encoding does not describe).
int qvl_k5_load_pem_key(mbedtls_rsa_context* ctx, const char* path);

// The fixed-length DER of the key: 30 82 L1 L0 02 01 00, then N, E, D, P,
// Q, DP, DQ, QP as INTEGERs at 4 x their 32-bit words (E always 3 bytes).
// 0, or the byte length of a component the encoding has no header for.
int qvl_pem_der(const mbedtls_rsa_context* ctx, std::vector<unsigned char>* der);

// What the help-info block names, and the AES key (nullptr: no AES block).
struct PemKeyFacts {
  int keylen;
  unsigned exponent;
  std::string path;  // the PEM file itself
  std::tm when;
  const unsigned char* aes_key;  // 32 bytes
};

// Writes the whole PemKeyFile. Each Base64 block is decoded again and
// compared; a difference is reported (never with the key bytes) and is no
// failure. 0, kPemIllegalBlockSize (reported) or kPemWriteFailed.
int qvl_write_pem_key_file(FILE* f, const mbedtls_rsa_context* ctx, const PemKeyFacts& facts);
