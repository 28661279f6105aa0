// The engine's console conventions: progress and error lines on standard
// output beginning "qvl log : ", byte buffers as "%02X" per byte, 16 a line.
#pragma once

#include <cstddef>

// Prints `len` bytes as "%02X", a newline after every 16th byte and a blank
// after the others (a dump whose length is no multiple of 16 ends without a
// newline). Returns `len`.
int qvl_u8_printf(const void* data, size_t len);

// printf to standard output with the prefix "qvl log : ".
void qvl_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
