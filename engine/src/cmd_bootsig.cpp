// bootsig and bootsig3: an unsigned bootloader image taken apart, every part
// signed and encrypted with a key package, and the secured image
// reassembled with its companions. `userkey`, `rootkeymax`, `aeskey`,
// `efuse`, `skipsector` and `level` are checked or accepted and not read by
// the signing flow (the graphical tool passes "--aeskey enable").
#include <cstdio>
#include <string>
#include <vector>

#include "boot_split.h"
#include "file_helpers.h"
#include "file_io.h"
#include "handlers.h"
#include "key_package.h"
#include "options.h"

namespace {

enum : int {
  kBootSigFewArguments = 201,
  kBootSigIllegalFile = 202,
  kBootSigNoInput = 203,
  kBootSigNoPackage = 204,
  kBootSigInputUnreadable = 205,
};

struct BootSigOptions {
  std::string input, qvluserkey, output;
};

// The handler's own checks; the signing flow runs only when they pass.
int check_options(int argc, char** argv, BootSigOptions* o) {
  qvl::CommandOptions opts{"input", "qvluserkey", "userkey", "rootkeymax", "aeskey",
                           "output", "efuse", "skipsector", "level"};
  opts.parse(argc, argv);
  const int after_word = argc - 2;
  if (after_word < 2 || (opts.given("qvluserkey") && after_word < 4)) return kBootSigFewArguments;
  for (const char* name : {"input", "qvluserkey", "userkey", "rootkeymax"}) {
    if (opts.given(name) && !qvl_path_exists(opts[name])) {
      std::printf("qvl log: error! Illegal [%s] %s\n", name, opts.c_str(name));
      return kBootSigIllegalFile;
    }
  }
  if (!opts.given("input")) {
    std::printf("qvl log: error! Please set input first!");
    return kBootSigNoInput;
  }
  *o = {opts["input"], opts["qvluserkey"], opts["output"]};
  return 0;
}

int boot_sig_file_v3(const BootSigOptions& o) {
  // Only a v3 package whose user key is one of its keymax's user keys signs.
  if (o.qvluserkey.empty()) return kBootSigNoPackage;
  if (int rc = qvl_key_blob_check(o.qvluserkey, "", true)) return rc;
  std::vector<uint8_t> image;
  if (!qvl::read_whole_file(o.input, &image)) return kBootSigInputUnreadable;
  // An image that is already secured is refused before anything is written.
  BootSplit split;
  if (int rc = qvl_boot_split(image, &split)) return rc;
  // The BL2, BL30 and BL3x signers this flow runs are not in the engine yet.
  std::printf("qvl log : command --bootsig is not built in this engine yet (no part signers)\n");
  return kQvlNotBuilt;
}

}  // namespace

int qvl_boot_sig_v3(int argc, char** argv) {
  BootSigOptions o;
  if (int rc = check_options(argc, argv, &o)) return rc;
  return boot_sig_file_v3(o);
}

// bootsig repeats the checks of bootsig3 on the same command line.
int qvl_boot_sig(int argc, char** argv) {
  BootSigOptions o;
  if (int rc = check_options(argc, argv, &o)) return rc;
  return qvl_boot_sig_v3(argc, argv);
}
