/*
 * Turns a tool call log into one ToolCall per line: fields split on tabs, backslash escapes
 * undone, then tool, folder and arguments in that order.
 */
#include "tool_log_reader.h"

#include <sstream>

#include "run_program.h"

namespace testsupport {

std::vector<ToolCall> ReadToolLog(const std::string& path) {
  std::vector<ToolCall> calls;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    // Starts with one empty field, so a line without tabs still gives a tool name, and an empty
    // line gives a call with an empty one.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (c == '\t') {
        fields.emplace_back();
      } else if (c == '\\' && i + 1 < line.size()) {
        char n = line[++i];
        // Any other escaped character stands for itself, so a doubled backslash gives one; a lone
        // backslash at the end of a line is kept as it is.
        fields.back() += n == 't' ? '\t' : n == 'n' ? '\n' : n;
      } else {
        fields.back() += c;
      }
    }
    ToolCall call;
    call.tool = fields[0];
    if (fields.size() > 1) call.cwd = fields[1];
    if (fields.size() > 2) call.args.assign(fields.begin() + 2, fields.end());
    calls.push_back(call);
  }
  return calls;
}

}  // namespace testsupport
