/*
 * Maps a result code to its low byte, or to 1 when that byte is 0.
 */
#include "exit_status.h"

int qvl_exit_status(int code) {
  if (code == 0) return 0;
  int low = code & 0xFF;
  return low != 0 ? low : 1;
}
