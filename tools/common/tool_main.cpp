#include "tool_main.h"

#include <csignal>
#include <exception>

#include "file_util.h"
#include "tool_log.h"

namespace kstools {

int RunTool(const char* name, std::FILE* diag, int argc, char** argv, ToolBody body) {
  // A file-size limit must show as a failed write, with the temporaries
  // removed and the message printed, not end the run in the middle.
  std::signal(SIGXFSZ, SIG_IGN);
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
