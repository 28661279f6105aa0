// Reads the call log that the bin-folder tools write when KS_TOOL_LOG names
// a file: one line per run, fields separated by tabs (tool name, working
// folder, then each argument), with \\ \t \n standing for a backslash, a
// tab and a newline inside a field. Workflow tests set KS_TOOL_LOG for the
// tools they start and compare the argument lists.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ToolCall {
  std::string tool;               // name in bin/, e.g. "QvlImagePack.exe"
  std::string cwd;                // working folder of the run
  std::vector<std::string> args;  // argv[1..]
};

// Throws std::runtime_error naming the file when it cannot be read.
std::vector<ToolCall> ReadToolLog(const std::string& path);

}  // namespace testsupport
