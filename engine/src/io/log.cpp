/*
 * Console output for the engine: a hex dump, prefixed progress lines, and failure lines that set
 * one run-wide flag so the dispatcher can tell whether a failure was already explained.
 * qvl_fail_line and qvl_failed share print_fail_line, while qvl_fail_text sets the flag itself and
 * prints its text unchanged.
 */
#include "log.h"

#include <cstdarg>
#include <cstdio>

int qvl_u8_printf(const void* data, size_t len) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < len; ++i) {
    // Example: 20 bytes print a newline after byte 16 and a blank after each of bytes 17 to 20.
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

namespace {

// Set by every failure printer and cleared only by qvl_fail_reset.
bool g_fail_explained = false;

void print_fail_line(const std::string& file, const char* fmt, va_list ap) {
  g_fail_explained = true;
  std::fputs("qvl log: error! ", stdout);
  if (!file.empty()) std::printf("[%s] ", file.c_str());
  std::vprintf(fmt, ap);
  std::fputc('\n', stdout);
}

}  // namespace

void qvl_fail_line(const std::string& file, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  print_fail_line(file, fmt, ap);
  va_end(ap);
}

void qvl_fail_text(const char* fmt, ...) {
  g_fail_explained = true;
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
}

int qvl_failed(int code, const std::string& file, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  print_fail_line(file, fmt, ap);
  va_end(ap);
  return code;
}

bool qvl_fail_explained() { return g_fail_explained; }

void qvl_fail_reset() { g_fail_explained = false; }
