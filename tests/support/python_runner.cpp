/*
 * Builds argument lists that start with kPython and hands them to RunProgram, so python3 runs with
 * no shell; with -c the inline script comes before the caller's arguments.
 */
#include "python_runner.h"

namespace testsupport {

RunResult Python(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kPython, "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv);
}

RunResult PythonScript(const std::string& script_file, const std::vector<std::string>& args,
                       const std::string& cwd) {
  std::vector<std::string> argv = {kPython, script_file};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, cwd);
}

}  // namespace testsupport
