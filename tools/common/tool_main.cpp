#include "tool_main.h"

#include <exception>

#include "file_util.h"
#include "tool_log.h"

namespace kstools {

int RunTool(const char* name, std::FILE* diag, int argc, char** argv, ToolBody body) {
  LogToolCall(name, argc, argv);
  try {
    return body(argc, argv);
  } catch (const ToolError& e) {
    std::fprintf(diag, "%s: error: %s\n", name, e.what());
    return e.exit_code;
  } catch (const std::exception& e) {
    std::fprintf(diag, "%s: error: %s\n", name, e.what());
    return kExitIo;
  }
}

}  // namespace kstools
