// efsgen's work once its options are read: the EfusePattern from a key
// package (or a keymax with or without an AES key file), built and
// protected in memory and written only in its protected form (plus the
// plain copy on request).
#pragma once

#include <string>

#include "loaded_package.h"
#include "result_codes.h"

struct EfsgenOptions {
  std::string qvluserkey;    // key package (6976 bytes): keymax and AES key
  std::string rootkeymax;    // keymax (2264 bytes), when no package is used
  std::string aeskey;        // AES key file (32 bytes) beside the keymax
  std::string output;        // default "<package or keymax>.efuse"
  std::string debug;         // "enable": the plain pattern also in "<output>.debug"
  std::string m4qvluserkey;  // second package, for the m4 co-processor fields
};

// The key package check the bootloader and efuse commands share: 0 when the
// package's user key is one of the user keys of its keymax (v3 form). It
// checks the package as the run has read it, once.
using EfusePackageCheck = int (*)(qvl::LoadedPackage* package);

int qvl_efuse_gen_run(const EfsgenOptions& o, EfusePackageCheck package_check);
