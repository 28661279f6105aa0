#include "output_set.h"

#include "file_util.h"

namespace kstools {

void OutputSet::Add(const std::string& path, const std::string& data) {
  ksout::OutputFile file;
  if (!file.Open(path) || !file.Write(data.data(), data.size())) throw ToolError(kExitIo, file.ErrorText());
  files_.push_back(std::move(file));
  entries_.push_back({path, data.size()});
}

void OutputSet::Commit() {
  std::vector<ksout::OutputFile*> files;
  for (ksout::OutputFile& f : files_) files.push_back(&f);
  if (ksout::CommitAll(files)) return;
  for (const ksout::OutputFile& f : files_)
    if (f.error() != 0) throw ToolError(kExitIo, f.ErrorText());
  throw ToolError(kExitIo, "cannot write the outputs");
}

}  // namespace kstools
