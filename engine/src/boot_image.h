// Bootloader image assembly: a BL2 package, DDR firmware blobs and the BL3x
// packages of BL30 to BL33 joined behind the FipHeader (fip_header.h), and
// the companions every finished image gets for USB download and SD cards:
//   "<image>.usb.bl2"  the first 64 KiB (or the USB BL2 given)
//   "<image>.usb.tpl"  the image from 64 KiB to its end
//   "<image>.sd.bin"   512 fill bytes followed by the whole image
// A signed image then gets its UpgradeSignature appended, so the companions
// never contain it.
#pragma once

#include <string>

#include "fip_header.h"

// Option slots of the assembly, as bootmk3 fills them (empty: not given).
struct BootMakeOptions {
  std::string bl2, bl30, bl31, bl32, bl33;
  std::string output;   // default "<bl2>.encrypt" (signed) or "<bl2>.pkg"
  std::string userkey;  // key package: signed mode
  std::string input;    // reassembly: the image whose header and DDR area are kept
  std::string bl2usb;
  std::string ddrfw[kFipDdrSlots];
  // The reassembly of a bootloader being re-signed: the header starts as a
  // copy of `input`'s, its DDR area is copied instead of read from blobs,
  // other default part descriptors apply and the DDR payloads are encrypted.
  bool reassembly = false;
};

enum : int {
  kBootNoBl2 = 161,           // bl2 not given or no file
  kBootBl2Short = 162,        // bl2 shorter than 64 KiB
  kBootKeyMissing = 163,      // userkey given but no file
  kBootKeyLoadFailed = 164,   // userkey given but its RSA key does not load
  kBootKeyBadLength = 165,    // the key is not 1024, 2048 or 4096 bits
  kBootKeyUnreadable = 166,   // the AES key (the package's last 32 bytes) cannot be read
  kBootDdrMissing = 167,      // a ddrfw option names no file
  kBootDdrUnreadable = 168,
  kBootDdrShort = 169,        // fewer than 96 bytes
  kBootDdrBadMagic = 170,
  kBootDdrBadDigest = 171,
  kBootPartMissing = 172,     // a bl30..bl33 option names no file
  kBootPartUnreadable = 173,
  kBootPartShort = 174,       // the package holds nothing behind its data offset
  kBootSignFailed = 175,
  kBootEncryptFailed = 176,
  kBootUsbMissing = 177,      // bl2usb names no file
  kBootUsbCompressFailed = 178,
  kBootOutputFailed = 179,
  kBootInputUnreadable = 180,  // reassembly: the image being re-signed
  kBootInputDdrBad = 181,      // reassembly: its DDR table reaches past its end
  kBootTooLarge = 182,         // offsets beyond the header's 32-bit fields
  kBootImageUnreadable = 183,  // companions: the finished image cannot be read
  kBootCompanionFailed = 184,  // companions: one cannot be written
  kBootUsbUnreadable = 185,    // companions: the USB BL2 cannot be read
  kBootUpgradeFailed = 186,    // the UpgradeSignature cannot be appended
  kBootKeyNoAesKey = 187,      // the userkey file is no key package: it carries no AES key
};

// Assembles the image and writes its companions. The image is written under
// a temporary name and renamed into place; when the companions or the
// UpgradeSignature fail, the image and every companion are removed again, so
// all four files exist exactly when the result is 0.
int qvl_boot_make_file_v3(const BootMakeOptions& o);

// Writes the three companions of the finished image at `image` ("" key file:
// no UpgradeSignature; "" USB BL2: ".usb.bl2" is the first 64 KiB). On
// failure no companion is left behind; the image itself stays for the
// caller to remove.
int qvl_uboot_process(const std::string& image, const std::string& key_file, const std::string& usb_bl2);
