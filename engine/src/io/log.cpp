#include "log.h"

#include <cstdarg>
#include <cstdio>

int qvl_u8_printf(const void* data, size_t len) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < len; ++i) {
    std::printf("%02X%s", p[i], (i + 1) % 16 == 0 ? "\n" : " ");
  }
  return static_cast<int>(len);
}

void qvl_log(const char* fmt, ...) {
  std::fputs("qvl log : ", stdout);
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
}
