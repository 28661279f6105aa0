// The engine's outputs go through the shared output helper (output_file.h):
// each one a temporary beside its name, renamed into place only when the
// whole run succeeded; the outputs of one run are renamed together. These
// wrappers add the engine's console convention: what failed is printed on a
// "qvl log : " line that names the file.
#pragma once

#include <string>
#include <vector>

#include "output_file.h"

namespace qvl {

using OutputFile = ksout::OutputFile;

// Opens the temporary of `target`; `secret` outputs are 0600.
bool open_output(OutputFile* out, const std::string& target, bool secret);
// Writes all `n` bytes to the temporary (it is removed on a failure).
bool write_output(OutputFile* out, const void* data, size_t n);
// Completes and renames one output / all outputs of a run together.
bool commit_output(OutputFile* out);
bool commit_outputs(const std::vector<OutputFile*>& outs);

// The output names of a run against every file it reads and against each
// other (same_file.h); prints the refusal and returns true on a clash.
bool output_names_input(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs);

}  // namespace qvl
