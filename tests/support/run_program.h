// Runs a program with an argument list (no shell) and collects its exit
// status and merged standard output / standard error. Shared by every test
// that drives one of the command-line programs.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
  int status = -1;      // exit status, or 128 + signal number when killed
  std::string output;   // standard output and standard error, merged
};

// argv[0] is the program path. `cwd` empty keeps the current folder.
// `stdin_data` is fed to the child's standard input, then closed.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd = "",
                     const std::string& stdin_data = "");

// Starts every argv at once (the children wait on one start signal) in
// `cwd` and waits for all of them; one result per argv, in order.
std::vector<RunResult> RunProgramsAtOnce(const std::vector<std::vector<std::string>>& argvs,
                                         const std::string& cwd = "");

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> ListFolder(const std::string& path);

// Reads a whole file; throws std::runtime_error naming the file on failure.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
bool FileExists(const std::string& path);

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
