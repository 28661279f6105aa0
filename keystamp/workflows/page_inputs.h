// What the Partition page itself chose and derived. The path members of the
// main window are shared with the whole-image page, which re-points them into
// its work folder; the Partition page keeps its own copy here and puts it
// back into the shared members when it runs, so neither page acts on the
// other's inputs.
#pragma once

#include <QString>

struct PartitionPageInputs {
  QString userKey;
  QString bootloader, bootloaderEnc, bl2Enc, tplEnc, sdBinEnc, efuse;
  QString kernel, kernelEnc;
  QString recovery, recoveryEnc;
  QString dtb, dtbEnc;
};
