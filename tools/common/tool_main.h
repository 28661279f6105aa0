// The common entry of every C++ stand-in: log the call (KS_TOOL_LOG), run
// the tool's body, and turn a ToolError into its message and exit code.
#pragma once

#include <cstdio>

namespace kstools {

using ToolBody = int (*)(int argc, char** argv);

// `diag` is the stream the calling workflow reads (standard output for the
// image packer and the boot-image unpacker, standard error for the others).
int RunTool(const char* name, std::FILE* diag, int argc, char** argv, ToolBody body);

}  // namespace kstools
