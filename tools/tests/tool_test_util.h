// Helpers of the bin-folder tests: paths of the tools, runs that keep one
// output channel only (the channel a workflow reads), runs with the call log
// switched on, and short python3 checks.
#pragma once

#include <string>
#include <vector>

#include "python_runner.h"
#include "run_program.h"
#include "tool_log_reader.h"

namespace kstest {

// The shared test helpers, so a test needs only "using namespace kstest;".
using testsupport::FileExists;
using testsupport::Python;
using testsupport::ReadFile;
using testsupport::ReadToolLog;
using testsupport::ToolCall;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string Bin(const std::string& name);  // KS_APP_BIN/name

enum class Channel { kBoth, kStdout, kStderr };

// Runs argv (no shell for the program itself) in `cwd`, keeping `channel`
// only; `env` entries ("NAME=value") are added to the environment.
RunResult RunTool(const std::vector<std::string>& argv, const std::string& cwd = "", Channel channel = Channel::kBoth,
              const std::vector<std::string>& env = {});

// A run stopped by a signal at a moment the program itself announces.
struct SignalledRun {
  int status = -1;     // exit status, 128 + signal number when killed, -1 when it did not end
  std::string ready;   // the line the program wrote into the FIFO
  std::string output;  // standard output and standard error, merged
};

// Makes the FIFO `fifo`, starts argv in `cwd`, waits until the program (or
// a child of it) writes a line into the FIFO, sends the program `signum` and
// waits for its end, at most 30 s (then its process group is killed).
SignalledRun RunAndSignalWhenReady(const std::vector<std::string>& argv, const std::string& fifo, int signum,
                                   const std::string& cwd = "");

}  // namespace kstest
