// The signing flow of bootsig and bootsig3: an unsigned bootloader image
// taken apart, every part signed and encrypted with a key package, and the
// secured image reassembled with its companions.
//
// The parts go through the same file-based signers and encryptions as the
// single-part commands, in a private scratch folder beside the input that is
// removed on every path; the secured image and its companions appear only
// when the reassembly has finished them all.
#pragma once

#include <string>

#include "result_codes.h"

struct BootSigOptions {
  std::string input;
  std::string qvluserkey;  // the key package; required
  std::string output;      // default "<input>.encrypt"
};

int qvl_boot_sig_file_v3(const BootSigOptions& o);
