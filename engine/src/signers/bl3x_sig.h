// The BL3x signers. v3 (bl3sig, bl3sig3, the bootloader signer) turns a raw
// later boot stage into a BL3x package; v2 (kernel and binary signing) puts
// a key area in front of an EncryptedPayload and transforms its ControlBlock
// with the private key. Layouts in bl3x_package.h.
#pragma once

#include <string>

#include "loaded_package.h"
#include "result_codes.h"

// The v3 signer's options, each filled by the bl3sig option of its name.
struct Bl3SigOptions {
  std::string input;
  std::string qvluserkey;
  std::string userkey;
  std::string output;      // callers always give it
  std::string skipsector;  // accepted, no effect
  std::string level;       // accepted, no effect
  std::string type;        // bl30, bl301, bl31, bl32, bl33; required in signed mode
  std::string compress;    // "lz4" compresses the payload behind an Lz4cHeader
  // The package `qvluserkey` names, when the caller has read it for its run
  // already (else the signer reads the signing package once): wherever that
  // file's key would be used, this is.
  qvl::LoadedPackage* package = nullptr;
};

// Option slots of the v2 signer.
struct Bl3SigV2Options {
  std::string input;       // an EncryptedPayload
  std::string qvluserkey;
  std::string userkey;
  std::string output;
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
