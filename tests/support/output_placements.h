// What may sit at an output's name before a writer runs, and what must be
// there afterwards: the complete new file, a regular file with the old
// file's mode (or 0666 less the umask when it is new), the file a link
// pointed at untouched, and no other file added to the folder. Shared by
// the tests of every writer that goes through the output helper.
#pragma once

#include <functional>
#include <string>

namespace testsupport {

// Calls `write` with an output path once for each placement (nothing; a
// longer file of mode 0604; a link to another file; a dangling link; a
// link at the name "<output>.tmp"), each in a fresh folder under umask 022.
// `write` returns true when the writer reported success. Returns "" when
// every run left `expected` as a regular file with the right mode and
// nothing else changed, else one line per fault.
std::string CheckOutputPlacements(const std::function<bool(const std::string& out)>& write,
                                  const std::string& expected);

}  // namespace testsupport
