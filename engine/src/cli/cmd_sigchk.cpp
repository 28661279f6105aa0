// sigchk: the secure-boot check of a bootloader image against a protected
// efuse pattern. `kernel` is accepted and not read.
#include <cstdio>

#include "file_helpers.h"
#include "handlers.h"
#include "log.h"
#include "options.h"
#include "secure_boot_check.h"

int qvl_sig_check(int argc, char** argv) {
  qvl::CommandOptions opts{"efuse", "uboot", "kernel", "level"};
  opts.parse(argc, argv);
  for (const char* name : {"efuse", "uboot"}) {
    if (!qvl_path_exists(opts[name])) {
      qvl_fail_text("qvl log : illegal file %s\n", opts.c_str(name) ? opts.c_str(name) : "");
      return kChkIllegalFile;
    }
  }
  // Only "v3" exactly selects the v3 check; any other level, or none, is v2.
  if (opts["level"] == "v3") return qvl_secure_boot_v3(opts["efuse"], opts["uboot"]);
  return qvl_secure_boot(opts["efuse"], opts["uboot"]);
}
