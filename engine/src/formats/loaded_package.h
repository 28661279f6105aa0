// A key package read once for a run, with its user key loaded from those
// bytes. A run that signs several parts (bootsig, the kernel and binary
// signers, bootmk3 with its trailer) hands this to every signer it calls
// instead of the file's name: the file is opened and read, and its key
// loaded, once however many parts the run signs, and a package replaced on
// disk while the run goes on cannot give two parts of one image two keys.
//
// Reading checks nothing but the size: every signer still makes its own
// checks of what it takes (the key's length, the keymax, the key blob), on
// these bytes, with the codes it gives for a package named by path.
#pragma once

#include <mbedtls/rsa.h>

#include <string>

#include "key_package.h"
#include "rsa_engine.h"
#include "rsa_key_file.h"

namespace qvl {

class LoadedPackage {
 public:
  enum class Read { kOk, kUnreadable, kNotPackage };

  LoadedPackage() = default;
  ~LoadedPackage();
  LoadedPackage(const LoadedPackage&) = delete;
  LoadedPackage& operator=(const LoadedPackage&) = delete;

  // Reads `path` (no further than one byte past a package's size), whose
  // existence the caller has checked with its own message, and loads the
  // user key from the bytes as the key loader reads a 6976-byte file. kOk
  // also when that key does not load: key_status() says so.
  Read read(const std::string& path);

  const std::string& path() const { return path_; }
  const KeyPackage& bytes() const { return package_; }
  // The user key's eight records, the package's first bytes.
  const KeyRecord* records() const { return records_; }

  // The loader's code for the user key: 0 when it loads.
  int key_status() const { return key_status_; }

  // The user key, for its private and public operations. Loading a package
  // sets the process' key-format flag (N and D are used, the CRT values only
  // when they are exactly N's and D's); every context set up since has
  // cleared it, so it is set again here as a load of the file would.
  mbedtls_rsa_context* user_key();

 private:
  std::string path_;
  KeyPackage package_{};
  KeyRecord records_[kKeyComponents]{};
  RsaContext key_;
  int key_status_ = kKeyLoadNoFile;
};

}  // namespace qvl
