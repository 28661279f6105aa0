// Call log of the bin-folder stand-ins. When the environment variable
// KS_TOOL_LOG names a file, every stand-in appends one line per run:
//   <tool name> TAB <working folder> TAB <arg 1> TAB <arg 2> ... LF
// with backslash, tab and newline inside a field written as \\ \t \n.
// Workflow tests read it back to see the exact argument lists they passed.
#pragma once

namespace kstools {

// argv[0] is not logged (the tool name stands in its place).
void LogToolCall(const char* tool, int argc, char** argv);

}  // namespace kstools
