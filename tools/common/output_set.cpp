/*
 * Creates each output through Add or Open, fills it with Write or WriteZeros, and has Commit pass
 * all of them to ksout::CommitAll together. Open records each path with its declared size for
 * entries(). Every failure becomes a ToolError(kExitIo).
 */
#include "output_set.h"

#include "file_util.h"

namespace kstools {

void OutputSet::Add(const std::string& path, const std::string& data) {
  Write(Open(path, data.size()), data.data(), data.size());
}

ksout::OutputFile& OutputSet::Open(const std::string& path, uint64_t size) {
  ksout::OutputFile file;
  if (!file.Open(path)) throw ToolError(kExitIo, file.ErrorText());
  files_.push_back(std::move(file));
  // Records the size the caller declared, not what was written.
  entries_.push_back({path, static_cast<size_t>(size)});
  return files_.back();
}

void OutputSet::Write(ksout::OutputFile& file, const void* data, size_t n) {
  if (!file.Write(data, n)) throw ToolError(kExitIo, file.ErrorText());
}

void OutputSet::WriteZeros(ksout::OutputFile& file, uint64_t n) {
  static const char kZeros[64 * 1024] = {};
  while (n > 0) {
    // For n = 100000 this writes 65536 and then 34464 bytes.
    const size_t piece = n < sizeof kZeros ? static_cast<size_t>(n) : sizeof kZeros;
    Write(file, kZeros, piece);
    n -= piece;
  }
}

void OutputSet::Commit() {
  std::vector<ksout::OutputFile*> files;
  for (ksout::OutputFile& f : files_) files.push_back(&f);
  if (ksout::CommitAll(files)) return;
  // Reports the first file with an error set, and a general message only when none has one.
  for (const ksout::OutputFile& f : files_)
    if (f.error() != 0) throw ToolError(kExitIo, f.ErrorText());
  throw ToolError(kExitIo, "cannot write the outputs");
}

}  // namespace kstools
