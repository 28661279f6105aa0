// python3 as an independent oracle: short scripts given inline and the check
// scripts kept beside the tests, run from argument lists (no shell).
#pragma once

#include <string>
#include <vector>

#include "run_program.h"

namespace testsupport {

// The system's python3 by its path: a PATH lookup may go through a version
// manager's shim, which costs far more than the checks themselves.
inline constexpr char kPython[] = "/usr/bin/python3";

// python3 -c script args... (sys.argv[0] is "-c"); the output is merged.
RunResult Python(const std::string& script, const std::vector<std::string>& args = {});

// python3 script-file args... in `cwd` (empty: the current folder).
RunResult PythonScript(const std::string& script_file, const std::vector<std::string>& args = {},
                       const std::string& cwd = "");

}  // namespace testsupport
