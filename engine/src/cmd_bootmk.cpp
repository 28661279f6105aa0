// bootmk3 and bootmk: a bootloader image assembled from its parts. `bl3x`,
// `input` and `level` are accepted and not read.
#include "boot_image.h"
#include "handlers.h"
#include "options.h"

int qvl_boot_make_v3(int argc, char** argv) {
  qvl::CommandOptions opts{"bl2",    "bl30",   "bl31",   "bl32",   "bl33",   "bl3x",   "output",
                           "userkey", "input", "level",  "bl2usb", "ddrfw0", "ddrfw1", "ddrfw2",
                           "ddrfw3", "ddrfw4", "ddrfw5", "ddrfw6", "ddrfw7", "ddrfw8", "ddrfw9"};
  opts.parse(argc, argv);
  BootMakeOptions o;
  o.bl2 = opts["bl2"];
  o.bl30 = opts["bl30"];
  o.bl31 = opts["bl31"];
  o.bl32 = opts["bl32"];
  o.bl33 = opts["bl33"];
  o.output = opts["output"];
  o.userkey = opts["userkey"];
  o.bl2usb = opts["bl2usb"];
  for (size_t i = 0; i < kFipDdrSlots; ++i) o.ddrfw[i] = opts.slot(11 + i);
  return qvl_boot_make_file_v3(o);
}

int qvl_boot_make(int argc, char** argv) { return qvl_boot_make_v3(argc, argv); }
