// The engine's console conventions: progress and error lines on standard
// output beginning "qvl log : ", byte buffers as "%02X" per byte, 16 a line.
#pragma once

#include <cstddef>
#include <string>

// Prints `len` bytes as "%02X", a newline after every 16th byte and a blank
// after the others (a dump whose length is no multiple of 16 ends without a
// newline). Returns `len`.
int qvl_u8_printf(const void* data, size_t len);

// printf to standard output with the prefix "qvl log : ".
void qvl_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The line that says why a run failed, printed before the dispatcher's fail
// line: "qvl log: error! [file] problem\n" (the file left out when empty).
// Every failing step that knows the file and the problem says so here.
void qvl_fail_line(const std::string& file, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The same for the commands' own fixed messages, printed as they stand
// (with their own newline).
void qvl_fail_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Whether the run has printed such a line since the last reset; the
// dispatcher resets before a command and adds a line of its own only when
// the command printed none.
bool qvl_fail_explained();
// qvl_fail_line, then `code`: return qvl_failed(kCode, path, "problem").
int qvl_failed(int code, const std::string& file, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void qvl_fail_reset();
