// bootsig and bootsig3: the handlers' checks, then the signing flow
// (boot_sig.h). `userkey`, `rootkeymax`, `aeskey`, `efuse`, `skipsector` and
// `level` are checked or accepted and not read by the signing flow (the
// graphical tool passes "--aeskey enable").
#include <cstdio>

#include "boot_sig.h"
#include "log.h"
#include "file_helpers.h"
#include "handlers.h"
#include "options.h"

namespace {

// The handler's own checks; the signing flow runs only when they pass.
int check_options(int argc, char** argv, BootSigOptions* o) {
  BootSigOptions given;
  qvl::CommandOptions opts{{"input", &given.input}, {"qvluserkey", &given.qvluserkey}, {"userkey", nullptr},
                           {"rootkeymax", nullptr},   {"aeskey", nullptr},
                           {"output", &given.output}, {"efuse", nullptr},
                           {"skipsector", nullptr},   {"level", nullptr}};
  opts.parse(argc, argv);
  const int after_word = argc - 2;
  if (after_word < 2 || (opts.given("qvluserkey") && after_word < 4)) return kBootSigFewArguments;
  for (const char* name : {"input", "qvluserkey", "userkey", "rootkeymax"}) {
    if (opts.given(name) && !qvl_path_exists(opts[name])) {
      qvl_fail_text("qvl log: error! Illegal [%s] %s\n", name, opts.c_str(name));
      return kBootSigIllegalFile;
    }
  }
  if (!opts.given("input")) {
    qvl_fail_text("qvl log: error! Please set input first!");
    return kBootSigNoInput;
  }
  *o = given;
  return 0;
}

}  // namespace

int qvl_boot_sig_v3(int argc, char** argv) {
  BootSigOptions o;
  if (int rc = check_options(argc, argv, &o)) return rc;
  return qvl_boot_sig_file_v3(o);
}

// bootsig repeats the checks of bootsig3 on the same command line.
int qvl_boot_sig(int argc, char** argv) {
  BootSigOptions o;
  if (int rc = check_options(argc, argv, &o)) return rc;
  return qvl_boot_sig_v3(argc, argv);
}
