// Runs a program with an argument list (no shell) and collects its exit
// status and merged standard output / standard error. Shared by every test
// that drives one of the command-line programs.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// How long a test waits for a child: far more than any fixture build or tool
// run takes on a loaded 2-core machine, and less than a test's own limit, so
// that a hung child fails its test with its name instead of holding the run.
inline constexpr int kChildLimitSeconds = 240;
// The status of a child killed because it outlived kChildLimitSeconds.
inline constexpr int kTimedOut = -2;

struct RunResult {
  int status = -1;      // exit status, 128 + signal number when killed, kTimedOut
  std::string output;   // standard output and standard error, merged
};

// argv[0] is the program path. `cwd` empty keeps the current folder.
// `stdin_data` is fed to the child's standard input, then closed. A child
// still running after kChildLimitSeconds is killed (status kTimedOut).
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd = "",
                     const std::string& stdin_data = "");

// Starts every argv at once (the children wait on one start signal) in
// `cwd` and waits for all of them, together at most kChildLimitSeconds; one
// result per argv, in order.
std::vector<RunResult> RunProgramsAtOnce(const std::vector<std::vector<std::string>>& argvs,
                                         const std::string& cwd = "");

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> ListFolder(const std::string& path);

// Reads a whole file; throws std::runtime_error naming the file on failure.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
bool FileExists(const std::string& path);

// Fixtures that cost much to make (RSA keys) and that every test process of
// a run may share: the path of `name` in the folder KS_TEST_KEY_CACHE names,
// or empty when it names none (each process then makes its own).
std::string CachedFile(const std::string& name);
// Puts a copy of `file` at `cached` in one rename, so that a process that
// reads `cached` never sees half a file; when two make it at once, one wins.
void StoreInCache(const std::string& file, const std::string& cached);

// A fresh folder under the system temporary folder, removed with everything
// in it when the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace testsupport
