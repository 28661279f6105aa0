// The outputs of one stand-in run, each written in full under a unique
// temporary beside its target, then renamed into place together at the end
// (ksout::CommitAll). A run that fails anywhere leaves every target as it
// was and no temporary behind; a run that replaces two files leaves both
// old or both new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "output_file.h"

namespace kstools {

class OutputSet {
 public:
  struct Entry {
    std::string path;
    size_t size;
  };

  // Writes `data` to a new temporary for `path`; a ToolError (exit code 3)
  // naming the file when that fails.
  void Add(const std::string& path, const std::string& data);
  // Opens a new temporary for `path` that the caller fills piece by piece
  // (Write) with the `size` bytes it will hold; a ToolError (exit code 3)
  // naming the file when that fails. The reference stays valid until
  // Commit.
  ksout::OutputFile& Open(const std::string& path, uint64_t size);
  // Writes all `n` bytes to a file of this set, or throws a ToolError
  // (exit code 3) naming it.
  static void Write(ksout::OutputFile& file, const void* data, size_t n);
  // Writes `n` zero bytes the same way.
  static void WriteZeros(ksout::OutputFile& file, uint64_t n);
  // Renames every temporary over its target; a ToolError naming the file
  // that failed, with every target as it was.
  void Commit();
  // What was added, in order.
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::deque<ksout::OutputFile> files_;
  std::vector<Entry> entries_;
};

}  // namespace kstools
