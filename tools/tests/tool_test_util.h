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

}  // namespace kstest
