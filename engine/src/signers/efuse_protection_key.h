// The protection key of the efuse patterns: one 2048-bit RSA key with all
// its components, with whose private operation the engine protects a
// pattern and with whose public operation it (and the secure-boot check)
// takes the protection off again. It is a setting of each installation,
// never part of the program: an RsaKeyFile (NED, 4680 bytes) named by the
// environment variable QVL_EFUSE_PROTECTION_KEY, or else the file
// "qvl_efuse_protection.k2a" in the user's data folder
// ($XDG_DATA_HOME/keystamp, by default ~/.local/share/keystamp). It lives
// outside the build and the application folder on purpose: every protection
// and unprotection of one installation must use the same key, so a new build
// must find the old one.
#pragma once

#include <mbedtls/rsa.h>

#include <string>

#include "result_codes.h"

constexpr const char* kEfuseKeyEnv = "QVL_EFUSE_PROTECTION_KEY";
constexpr const char* kEfuseKeyFileName = "qvl_efuse_protection.k2a";
constexpr size_t kEfuseKeyBytes = 256;  // 2048-bit modulus: two pieces of a ControlBlock

// Where the protection key is looked for: the environment variable when it
// is set and not empty, else the fixed name in the user's data folder
// (empty when neither XDG_DATA_HOME nor HOME names an absolute folder).
std::string qvl_efuse_key_path();

// The user's data folder of this system: $XDG_DATA_HOME/keystamp when that is
// an absolute path, else $HOME/.local/share/keystamp; empty when neither is.
std::string qvl_user_data_folder();

// Loads the protection key into a context that the caller set up with
// rsa_init. The key-format flag is cleared afterwards, so the private
// operation takes the CRT path; the key must pass the full-key check with
// its CRT values. 0 or one of the codes above. Prints nothing.
int qvl_rd_load_key_internal(mbedtls_rsa_context* ctx);

// One line naming the key file and what is wrong with it, for the commands
// to print when qvl_rd_load_key_internal failed with `code`.
void qvl_efuse_key_report(int code);
