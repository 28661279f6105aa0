// The PemKeyFile: a PKCS#1 RSA private key in PEM armour, with an optional
// AES KEY block and a help-info block. The DER inside uses fixed lengths:
// every INTEGER is written at the full length of its component.
#pragma once

#include <mbedtls/rsa.h>

#include <string>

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
