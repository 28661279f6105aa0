// Signing of a first-stage bootloader (BL2) and of the co-processor
// firmware (BL30, BL40) into a "@QVL" SignedBlock whose payload starts at
// file offset 4096:
//
//   signed:   keymax (2264, first 16 bytes random) | header 64 | signature 512
//             | KeyEntry 48 + KeyBlob padded to 1208 | payload P
//   unsigned: random 16 | header 64 | digest area 512 | key area 3504 with
//             four markers | payload P
//
// BL2 payloads are always 0xF000 bytes (every BL2 package is 64 KiB): a
// longer BL2 is cut there when only zeros follow, and refused otherwise;
// BL30 and BL40 payloads are the input rounded up to 512 bytes, at most
// 0xF000.
// The signers do not encrypt.
#pragma once

#include <cstddef>
#include <string>

#include "loaded_package.h"
#include "part_selector.h"
#include "result_codes.h"

struct BlSigOptions {
  std::string input;
  std::string qvluserkey;  // key package: signing key and keymax
  std::string userkey;     // with keymax: signing key
  std::string keymax;      // 2264-byte keymax
  std::string aeskey;      // accepted, no effect
  std::string output;      // default "<input>.encrypt" (signed) or "<input>.pkg"
  std::string efuse;       // accepted, no effect
  std::string skipsector;  // hexadecimal, unsigned mode only: the digest leaves out n sectors
  std::string level;       // accepted, no effect
  // How messages name the input; empty: by its path. A caller that signs a
  // part it took out of a larger file names that file and the part, not a
  // scratch copy that is gone when the message is read.
  std::string shown;
  // The package `qvluserkey` names, when the caller has read it for its run
  // already (else the signer reads it once): keymax, key blob and signing
  // key are taken from it.
  qvl::LoadedPackage* package = nullptr;
};

constexpr size_t kBlPayloadOffset = 4096;
constexpr size_t kBlMaxPayload = 0xF000;

// BL2 (both names serve the bootloader image signer).
int qvl_bl2_sig_file_v3(const BlSigOptions& o);
int qvl_bl2_sig_file(const BlSigOptions& o);
// BL30 (selector 0x30) or BL40 (0x40); any other selector fails at once.
int qvl_bl30_bl40_sig_file(const BlSigOptions& o, int selector);
