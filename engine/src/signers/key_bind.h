// keybnd and keybnd3: the key package (key_package.h) bound from a user
// key, a keymax and an AES key, and the check of a package's user key
// against its keymax that the bootloader and efuse commands share.
#pragma once

#include <cstdint>
#include <string>

#include "key_package.h"
#include "loaded_package.h"

// keybnd / keybnd3 once the options are read. `aeskey` empty: a fresh key
// from the strong generator. The package is assembled and checked in memory
// and written owner-only; a failure leaves no output.
int qvl_key_bind_run(const std::string& ukey, const std::string& rootkeymax, const std::string& aeskey,
                     const std::string& output);

// The default output name: "<ukey>-<rootkeymax>-<aeskey>.key", or with two
// random bytes "%02X-%02X" in place of the AES key path when none is given
// (never bytes of the key itself).
std::string qvl_key_bind_default_name(const std::string& ukey, const std::string& rootkeymax,
                                      const std::string& aeskey, const uint8_t tag[2]);

// Confirms that the package's user key is one of the user keys of its
// keymax (or of the 2264-byte file `keymax` when given), in the v3 form when
// `expect_v3` (the form every caller asks for) or else the v2 form. The
// check runs on the package in memory; no split files are written.
// `read_into`, when not null, keeps the package read for the check, for a
// run that goes on to sign with it.
int qvl_key_blob_check(const std::string& package, const std::string& keymax, bool expect_v3,
                       qvl::LoadedPackage* read_into = nullptr);
// The same check of a package the run has read already; messages name the
// package's path.
int qvl_key_blob_check(qvl::LoadedPackage* package, const std::string& keymax, bool expect_v3);
