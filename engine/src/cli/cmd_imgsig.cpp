// imgsig and binsig: a kernel or recovery boot image into a
// SecureKernelImage, a single binary (the device tree) into a secured
// binary. Thin handlers: options in, one signing flow, its code out.
#include "handlers.h"
#include "kernel_sig.h"
#include "options.h"

namespace {

KernelSigOptions parse(int argc, char** argv) {
  KernelSigOptions o;
  qvl::CommandOptions opts{{"input", &o.input}, {"qvluserkey", &o.qvluserkey}, {"output", &o.output}};
  opts.parse(argc, argv);
  return o;
}

}  // namespace

int qvl_img_sig_android9(int argc, char** argv) { return qvl_img_sig_file_android9(parse(argc, argv)); }

int qvl_img_sig(int argc, char** argv) { return qvl_img_sig_file(parse(argc, argv)); }

int qvl_bin_sig(int argc, char** argv) { return qvl_bin_sig_file(parse(argc, argv)); }
