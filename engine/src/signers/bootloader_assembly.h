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
#include <vector>

#include "fip_header.h"
#include "loaded_package.h"
#include "result_codes.h"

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
  // The package `userkey` names, when the caller has read it for its run
  // already (the image's header, AES key and trailer are made with it).
  qvl::LoadedPackage* package = nullptr;
};

// Assembles the image and writes its companions. The image (with its
// UpgradeSignature in signed mode) and the three companions are written as
// temporaries and renamed together at the end, so all four appear exactly
// when the result is 0, and a failure leaves the files of an earlier run as
// they were.
int qvl_boot_make_file_v3(const BootMakeOptions& o);

// The image's name and those of its three companions, in that order.
std::vector<std::string> qvl_boot_output_names(const std::string& image);

