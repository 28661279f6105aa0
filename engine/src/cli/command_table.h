// The engine's command table and its dispatcher.
#pragma once

#include <cstddef>

using QvlHandler = int (*)(int argc, char** argv);

struct QvlCommand {
  const char* word;  // matched as a long option without a value
  QvlHandler handler;
};

// The 35 command words; an entry's index is its position. Index 35 (one past
// the end) is the help fallback for a missing, unknown or ambiguous word.
constexpr size_t kQvlCommandCount = 35;
extern const QvlCommand g_qvl_commands[kQvlCommandCount];

// Matches argv[1] against `table` and runs the handler; prints the failure
// line "%s %s fail[%d]!" on standard output and returns the handler's code.
// The help fallback is no failure.
int qvl_dispatch(int argc, char** argv, const QvlCommand* table, size_t count);

// The engine's entry: seeds the pseudo-random generator, dispatches through
// g_qvl_commands and returns the exit status (never 0 for a failure).
int qvl_main(int argc, char** argv);
