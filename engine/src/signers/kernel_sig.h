// The signing flows of imgsig and binsig: a kernel or recovery boot image into a
// SecureKernelImage, a single binary (the device tree) into a secured
// binary. Every check on the input and the key package runs before the
// output is created; the output is written under an exclusive temporary name
// and renamed into place only on success, so a refusal leaves nothing.
#pragma once

#include <string>

#include "result_codes.h"
#include "secure_kernel_image.h"

struct KernelSigOptions {
  std::string input;
  std::string qvluserkey;  // the key package
  std::string output;      // default "<input>.encrypt"
};

// 1 when the file's first 608 bytes can be read and its header version (the
// 32-bit value at 40) is 1; 0 otherwise, also for a missing file.
int is_android_9_img(const char* path);

// imgsig: the SecureKernelImage of an Android boot image, in the
// header-version-1 form when is_android_9_img says so.
int qvl_img_sig_file(const KernelSigOptions& o);
// The header-version-1 form whatever the input's header says.
int qvl_img_sig_file_android9(const KernelSigOptions& o);

// binsig: the secured binary of any input.
int qvl_bin_sig_file(const KernelSigOptions& o);
