// Building and signing the keymax, and finding a key in a key matrix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "key_matrix.h"
#include "loaded_package.h"
#include "result_codes.h"

// keysig / keysig3 options (rkey1 to rkey4, ukey1 to ukey4, skey, output, level).
struct KeysigOptions {
  std::string rkey[4];
  std::string ukey[4];
  std::string skey;
  std::string output;
  std::string level;  // accepted, no effect
};

// The matrix pair of the eight key files (roots, then users); a key file the
// blob builder cannot use is refused with "qvl log: error! Illegal key file".
int qvl_build_key_matrix_pair(const KeysigOptions& o, std::vector<uint8_t>* pair);

// keysig's work after the argument-count check and the defaults: every key
// file must exist and be usable, `skey` must be one of the root keys; the
// pair is built and signed in memory and only the finished keymax is
// written. Failures leave no output.
int qvl_key_max_sig_v3(const KeysigOptions& o);

// 0 when the key in `key_path` is a full key (loads and passes the full-key
// check with its self-test) whose v3 hash names an entry of the root
// (root = true) or user matrix of `matrices` (a 416-byte pair or a
// 2264-byte keymax); `position` gets the entry's index.
int qvl_sig_key_check_v3_buf(const uint8_t* matrices, size_t size, const std::string& key_path, bool root,
                             int* position);
// The same with the matrices read from a file.
int qvl_sig_key_check_v3(const std::string& matrix_path, const std::string& key_path, bool root, int* position);

// Both forms for the user key of a package read once for the run, the key
// checked once: 0 when the matrix lists its v2 hash (`v2` set) or else its
// v3 hash; the codes of qvl_sig_key_check_v3_buf otherwise.
int qvl_package_key_listed(const uint8_t* matrices, size_t size, qvl::LoadedPackage* package, bool root, bool* v2);
