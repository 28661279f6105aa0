#include "tool_test_util.h"

namespace kstest {

std::string Bin(const std::string& name) { return std::string(KS_APP_BIN) + "/" + name; }

RunResult RunTool(const std::vector<std::string>& argv, const std::string& cwd, Channel channel,
              const std::vector<std::string>& env) {
  // env(1) adds the variables; sh only routes the channels, the program and
  // its arguments reach exec unchanged as "$@".
  std::vector<std::string> full = {"/usr/bin/env"};
  full.insert(full.end(), env.begin(), env.end());
  if (channel != Channel::kBoth) {
    full.push_back("/bin/sh");
    full.push_back("-c");
    full.push_back(channel == Channel::kStdout ? "exec \"$@\" 2>/dev/null" : "exec \"$@\" 2>&1 1>/dev/null");
    full.push_back("sh");
  }
  full.insert(full.end(), argv.begin(), argv.end());
  return testsupport::RunProgram(full, cwd);
}

}  // namespace kstest
