// bootmk3 and bootmk: a bootloader image assembled from its parts. `bl3x`,
// `input` and `level` are accepted and not read.
#include "bootloader_assembly.h"
#include "handlers.h"
#include "options.h"

int qvl_boot_make_v3(int argc, char** argv) {
  BootMakeOptions o;
  // The ten `ddrfw` entries below are tied to `kFipDdrSlots`. Changing the slot count stops
  // compilation until the list matches.
  static_assert(kFipDdrSlots == 10, "one ddrfw option per DDR slot");
  // Slots given `nullptr` are accepted and their values dropped. So `bl3x`, `input` and `level`
  // never reach `o`, and `o.reassembly` stays false.
  qvl::CommandOptions opts{{"bl2", &o.bl2},         {"bl30", &o.bl30},       {"bl31", &o.bl31},
                           {"bl32", &o.bl32},       {"bl33", &o.bl33},       {"bl3x", nullptr},
                           {"output", &o.output},   {"userkey", &o.userkey}, {"input", nullptr},
                           {"level", nullptr},      {"bl2usb", &o.bl2usb},   {"ddrfw0", &o.ddrfw[0]},
                           {"ddrfw1", &o.ddrfw[1]}, {"ddrfw2", &o.ddrfw[2]}, {"ddrfw3", &o.ddrfw[3]},
                           {"ddrfw4", &o.ddrfw[4]}, {"ddrfw5", &o.ddrfw[5]}, {"ddrfw6", &o.ddrfw[6]},
                           {"ddrfw7", &o.ddrfw[7]}, {"ddrfw8", &o.ddrfw[8]}, {"ddrfw9", &o.ddrfw[9]}};
  opts.parse(argc, argv);
  return qvl_boot_make_file_v3(o);
}

// bootmk is bootmk3 on the same command line.
int qvl_boot_make(int argc, char** argv) { return qvl_boot_make_v3(argc, argv); }
