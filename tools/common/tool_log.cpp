/*
 * Appends one tab-separated line per tool call to the file named by KS_TOOL_LOG. Each field is
 * escaped, so a tab or newline inside an argument cannot split or shift the line.
 */
#include "tool_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kstools {

static void AppendField(std::string& line, const char* field) {
  for (const char* p = field; *p; ++p) {
    switch (*p) {
      case '\\': line += "\\\\"; break;
      case '\t': line += "\\t"; break;
      case '\n': line += "\\n"; break;
      default: line += *p;
    }
  }
}

void LogToolCall(const char* tool, int argc, char** argv) {
  const char* log = std::getenv("KS_TOOL_LOG");
  if (!log || !*log) return;
  std::string line;
  AppendField(line, tool);
  line += '\t';
  // With a null buffer and size 0, getcwd allocates a buffer of its own, which is freed right
  // after use; on failure the folder is logged as '?'.
  char* cwd = getcwd(nullptr, 0);
  AppendField(line, cwd ? cwd : "?");
  std::free(cwd);
  for (int i = 1; i < argc; ++i) {
    line += '\t';
    AppendField(line, argv[i]);
  }
  line += '\n';
  // One write on an O_APPEND descriptor, so lines of tools that run one
  // after another never interleave.
  int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  // A log file that cannot be opened is skipped without a message: logging never makes a tool
  // fail.
  if (fd < 0) return;
  ssize_t ignored = write(fd, line.data(), line.size());
  (void)ignored;
  close(fd);
}

}  // namespace kstools
