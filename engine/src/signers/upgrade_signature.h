// The UpgradeSignature: the 512-byte trailer at the end of a secured kernel
// image, binary or bootloader image. It binds the content before it to the
// root-key hash and the AES key of the key package it was made with.
//
// Plain record (every byte not listed is zero; bytes 0..15 are checked):
//   [16, 48)   SHA-256 of every byte of the file before the trailer
//   [48, 80)   root-key hash of the package's keymax
//   [80, 112)  the package's AES key
//   132, 260, 388  one random byte each, none of them zero
//
// Stored form: the record cut into pieces of the user key's modulus length
// (128, 256 or 512 bytes), each replaced by the result of the private
// operation of the package's user key, without padding. Every piece starts
// with a zero byte, so it lies below the modulus. The device reads the
// record back with the public operation: the AES key in it is as readable
// as that public key, which is the device's design and kept as such. The
// engine never prints the recovered record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "loaded_package.h"
#include "result_codes.h"

constexpr size_t kUpgradeSignatureSize = 512;
constexpr size_t kUpgradeZeroBytes = 16;
constexpr size_t kUpgradeDigestOffset = 16;
constexpr size_t kUpgradeRootHashOffset = 48;
constexpr size_t kUpgradeAesKeyOffset = 80;
constexpr size_t kUpgradeRandomOffsets[3] = {132, 260, 388};
static_assert(kUpgradeAesKeyOffset + 32 <= kUpgradeRandomOffsets[0], "fields before the random bytes");

// The first field of a recovered (plain) trailer that differs from what the
// file and the package give, compared in this order, and the line that
// reports it. The random bytes are not compared.
enum class UpgradeMismatch { kNone, kControl, kContent, kRootKey, kAesKey };
UpgradeMismatch qvl_upgrade_record_compare(const uint8_t plain[kUpgradeSignatureSize],
                                           const uint8_t content_digest[32], const uint8_t root_hash[32],
                                           const uint8_t aes_key[32]);
const char* qvl_upgrade_mismatch_line(UpgradeMismatch m);

// Appends the trailer to `image` (any `option` but "chk") or checks the last
// one ("chk"), with the user key, keymax and AES key of `package`. The check
// prints the line of the comparison that failed. The signed image is written
// as a temporary and renamed over the image (a link at its name is replaced),
// so an append that fails leaves the image byte for byte as it was. 0 or one
// of the codes above.
int qvl_upgrade_sig_file(const std::string& image, const std::string& package, const std::string& option);

// Appends the trailer, made with the package the run has read once, to the
// whole content of an open file (a run's output before it takes its name).
// 0 or one of the codes above.
int qvl_upgrade_sig_append(FILE* image, qvl::LoadedPackage* package);

// Checks the trailer that ends at byte `span` of `image` (the last 512 of its
// first `span` bytes, which may be followed by anything), as "chk" checks the
// one at the end of the file, with the package the run has read once. 0 or
// one of the codes above.
int qvl_upgrade_sig_check_span(const std::string& image, qvl::LoadedPackage* package, uint64_t span);
