// The BL3x signers. v3 (bl3sig, bl3sig3, the bootloader signer) turns a raw
// later boot stage into a BL3x package; v2 (kernel and binary signing) puts
// a key area in front of an EncryptedPayload and transforms its ControlBlock
// with the private key. Layouts in bl3x_package.h.
#pragma once

#include <string>

// Option slots of the v3 signer, in the order of the bl3sig option table.
struct Bl3SigOptions {
  std::string input;
  std::string qvluserkey;
  std::string userkey;
  std::string output;      // callers always give it
  std::string skipsector;  // accepted, no effect
  std::string level;       // accepted, no effect
  std::string type;        // bl30, bl301, bl31, bl32, bl33; required in signed mode
  std::string compress;    // "lz4" compresses the payload behind an Lz4cHeader
};

// Option slots of the v2 signer.
struct Bl3SigV2Options {
  std::string input;       // an EncryptedPayload
  std::string qvluserkey;
  std::string userkey;
  std::string output;
};

enum : int {
  kBl3NoInput = 201,
  kBl3NoOutput = 202,
  kBl3KeyLoadFailed = 203,
  kBl3InputUnreadable = 204,
  kBl3NoType = 205,
  kBl3BadType = 206,
  kBl3CompressFailed = 207,
  kBl3TooLarge = 208,
  kBl3SignFailed = 209,
  kBl3KeyAreaFailed = 210,
  kBl3OutputFailed = 211,
  kBl3EncryptFailed = 212,
  kBl3OutputIsInput = 213,
  kBl3NotPayload = 214,      // v2: the input does not begin with a valid ControlBlock
  kBl3TransformFailed = 215, // v2: a ControlBlock piece could not be transformed
  kBl3NoPayload = 216,       // nothing after the ImageInfoHeader area
  kBl3NoAesKey = 217,        // the signing key file is no key package: it carries no AES key
};

// True when the v3 signer works in signed mode for these options: the file
// named by userkey, else by qvluserkey, exists. That file signs and gives
// the AES key, so it must be a key package.
bool qvl_bl3_signed_mode(const Bl3SigOptions& o);

// The v3 signer. The output is written under an exclusive temporary name and
// renamed into place on success, so a failure leaves nothing behind.
int qvl_bl3_sig_file_v3(const Bl3SigOptions& o);

// The v2 signer, streaming: the payload is copied once behind the key area
// and the transformed block.
int qvl_bl3_sig_file(const Bl3SigV2Options& o);
