/*
 * Wraps the shared output helpers so each failure is printed once, on a "qvl log : " line built
 * from the output's own error text, and is then reported as false.
 */
#include "output_files.h"

#include "log.h"
#include "same_file.h"

namespace qvl {

namespace {

bool report(const OutputFile& out) {
  qvl_fail_text("qvl log : %s\n", out.ErrorText().c_str());
  return false;
}

}  // namespace

bool open_output(OutputFile* out, const std::string& target, bool secret) {
  // When Open fails, the || runs report, which always returns false, so the result stays false
  // after printing.
  return out->Open(target, secret ? OutputFile::Access::kSecret : OutputFile::Access::kPublic) || report(*out);
}

bool write_output(OutputFile* out, const void* data, size_t n) { return out->Write(data, n) || report(*out); }

bool commit_output(OutputFile* out) { return commit_outputs({out}); }

bool commit_outputs(const std::vector<OutputFile*>& outs) {
  if (ksout::CommitAll(outs)) return true;
  // Only the first output with a non-zero error is printed; if none has one, false is returned
  // with no line.
  for (const OutputFile* out : outs)
    if (out->error() != 0) return report(*out);
  return false;
}

bool output_names_input(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs) {
  ksio::NameClash clash;
  if (!ksio::FindNameClash(outputs, inputs, &clash)) return false;
  qvl_fail_text("qvl log : error! %s\n", ksio::NameClashText(clash).c_str());
  return true;
}

}  // namespace qvl
