// mksd: the input behind 512 bytes of fill, the form an SD card boots.
#include <cstdio>
#include <cstdlib>

#include "handlers.h"
#include "file_io.h"
#include "options.h"
#include "output_files.h"
#include "result_codes.h"

int qvl_mk_sd(int argc, char** argv) {
  qvl::CommandOptions opts{"input", "output"};
  opts.parse(argc, argv);
  // Checked before any file is opened or created.
  if (qvl::output_names_input({opts["output"]}, {opts["input"]})) return kMksdOutputIsInput;
  FILE* in = opts.given("input") ? qvl::open_input(opts["input"]) : nullptr;
  if (!in) return kMksdNoInput;
  qvl::OutputFile out;
  if (!qvl::open_output(&out, opts["output"], false)) {
    std::fclose(in);
    return kMksdOutputFailed;
  }
  // 512 bytes from rand, seeded once per run in qvl_main; a 1000-byte input gives a 1512-byte
  // output.
  unsigned char fill[512];
  for (unsigned char& b : fill) b = static_cast<unsigned char>(std::rand());
  bool ok = qvl::write_output(&out, fill, sizeof fill);
  static unsigned char chunk[10240];
  size_t n;
  while (ok && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0) ok = qvl::write_output(&out, chunk, n);
  const bool read_ok = !std::ferror(in);
  std::fclose(in);
  if (!ok) return kMksdOutputFailed;
  if (!read_ok) return kMksdCopyFailed;
  // The output is committed only after every write and read succeeded.
  return qvl::commit_output(&out) ? 0 : kMksdOutputFailed;
}
