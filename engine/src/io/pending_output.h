// An output file written under a unique temporary name beside its final
// name and renamed into place only when the command succeeded, so a failing
// command never leaves a partial (or half-encrypted) output behind and never
// truncates an existing file at the final name.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

class PendingOutput {
 public:
  PendingOutput() = default;
  ~PendingOutput();  // removes the temporary file unless committed
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // Creates "<target>.XXXXXX" (mkstemp) opened for reading and writing.
  // `secret` keeps the final file owner-only (0600); otherwise it gets the
  // usual 0666 less the umask. Returns 0 or a non-zero code.
  int create(const std::string& target, bool secret);
  FILE* file() const { return file_; }
  const std::string& temp_path() const { return temp_; }
  const std::string& target() const { return target_; }

  // Flushes, closes and renames the temporary file to the target.
  int commit();
  // Closes and removes the temporary file (also done by the destructor).
  void discard();

 private:
  std::string target_;
  std::string temp_;
  FILE* file_ = nullptr;
  bool secret_ = false;
};
