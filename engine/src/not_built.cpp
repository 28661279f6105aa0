// Commands this engine does not carry yet: each fails with a clear message
// and kQvlNotBuilt, never with a silent success. A command leaves this file
// when its handler is written.
#include <cstdio>

#include "handlers.h"

namespace {

int not_built(const char* word) {
  std::printf("qvl log : command --%s is not built in this engine yet\n", word);
  return kQvlNotBuilt;
}

}  // namespace

int qvl_bin_sig(int, char**) { return not_built("binsig"); }
int qvl_img_sig(int, char**) { return not_built("imgsig"); }
int qvl_bl2_sig(int, char**) { return not_built("bl2sig"); }
int qvl_bl2_sig_v3(int, char**) { return not_built("bl2sig3"); }
int qvl_bl3_sig(int, char**) { return not_built("bl3sig"); }
int qvl_bl3_sig_v3(int, char**) { return not_built("bl3sig3"); }
int qvl_efuse_gen(int, char**) { return not_built("efsgen"); }
int qvl_efuse_gen_v3(int, char**) { return not_built("efsgen3"); }
int qvl_bl30_sig(int, char**) { return not_built("bl30sig"); }
int qvl_bl40_sig(int, char**) { return not_built("bl40sig"); }
int qvl_pxp_proc(int, char**) { return not_built("pxpproc"); }
