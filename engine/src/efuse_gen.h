// efsgen's work once its options are read: the EfusePattern from a key
// package (or a keymax with or without an AES key file), built and
// protected in memory and written only in its protected form (plus the
// plain copy on request).
#pragma once

#include <string>

struct EfsgenOptions {
  std::string qvluserkey;    // key package (6976 bytes): keymax and AES key
  std::string rootkeymax;    // keymax (2264 bytes), when no package is used
  std::string aeskey;        // AES key file (32 bytes) beside the keymax
  std::string output;        // default "<package or keymax>.efuse"
  std::string debug;         // "enable": the plain pattern also in "<output>.debug"
  std::string m4qvluserkey;  // second package, for the m4 co-processor fields
};

// The key package check the bootloader and efuse commands share: 0 when the
// package's user key is one of the user keys of its keymax (v3 form).
using EfusePackageCheck = int (*)(const std::string& package);

enum : int {
  kGenNoKeySource = 161,     // neither a package nor an existing keymax
  kGenAesKeyMissing = 162,   // aeskey given but no such file
  kGenM4Missing = 163,       // m4qvluserkey given but no such file
  kGenBadKeymaxSize = 164,
  kGenBadAesKeySize = 165,
  kGenBadM4Size = 166,
  kGenPackageRefused = 167,  // the package check failed
  kGenM4Refused = 168,
  kGenBadKeymax = 169,       // the root KeyMatrix is not valid
  kGenBadM4Keymax = 170,
  kGenReadFailed = 171,
  kGenOutputIsInput = 172,
  kGenWriteFailed = 173,
};

int qvl_efuse_gen_run(const EfsgenOptions& o, EfusePackageCheck package_check);
