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

int qvl_sig_check(int, char**) { return not_built("sigchk"); }
