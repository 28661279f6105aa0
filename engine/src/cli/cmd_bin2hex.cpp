// bin2hex: a file as lower-case hexadecimal text, `size` bytes a line.
#include <cstdio>
#include <vector>

#include "file_io.h"
#include "handlers.h"
#include "log.h"
#include "options.h"
#include "output_files.h"
#include "result_codes.h"

namespace {
}  // namespace

int qvl_bin2hex(int argc, char** argv) {
  qvl::CommandOptions opts{"input", "output", "size"};
  opts.parse(argc, argv);
  if (!opts.given("input")) return kBin2hexNoInput;

  // Without `size`, each line holds one byte, written as two hex digits.
  long per_line = 1;
  if (opts.given("size") && (!qvl::parse_decimal(opts["size"], &per_line) || per_line < 1)) {
    qvl_log("bin2hex: bytes per line must be a whole number of at least 1, not [%s]\n", opts["size"].c_str());
    return kBin2hexBadSize;
  }

  // This check runs before anything is read or opened, so the output can never be opened over the
  // input it is about to read.
  if (qvl::output_names_input({opts["output"]}, {opts["input"]})) return kBin2hexOutputIsInput;
  std::vector<unsigned char> data;
  if (!qvl::read_whole_file(opts["input"], &data)) return kBin2hexInputUnreadable;

  qvl::OutputFile out;
  if (!qvl::open_output(&out, opts["output"], false)) return kBin2hexOutputFailed;
  for (size_t i = 0; i < data.size(); i += static_cast<size_t>(per_line)) {
    // The last line is clamped to the data's end. For example, 10 bytes at size 4 give lines of 4,
    // 4 and 2 bytes. An empty input skips the loop and yields an empty output.
    size_t end = i + static_cast<size_t>(per_line) < data.size() ? i + static_cast<size_t>(per_line) : data.size();
    for (size_t k = i; k < end; ++k) std::fprintf(out.file(), "%02x", data[k]);
    std::fputc('\n', out.file());
  }
  // The output only counts as written once the commit succeeds. A failed commit gives the same
  // code as a failed open.
  return qvl::commit_output(&out) ? 0 : kBin2hexOutputFailed;
}
