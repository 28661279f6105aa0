// PEM RSA private key to mincrypt public key.
#pragma once

#include "mincrypt_key.h"

// OpenSSL's RSA type, declared here so callers need not include OpenSSL.
struct rsa_st;

// Reads an RSA private key in PEM form (traditional or PKCS#8) and prints
// what went wrong; null when the file cannot be opened or holds no
// unencrypted RSA private key. The caller frees the key with RSA_free.
rsa_st* read_key(const char* path);

// Fills `pkey` from the key's modulus and public exponent. False for a
// modulus that is not 1024, 2048 or 4096 bits, not odd, or an exponent that
// does not fit the record's 32-bit field.
bool convert_to_mincrypt(const rsa_st* rsa, RSAPublicKey* pkey);
