// mksd: the input behind 512 bytes of fill, the form an SD card boots.
#include <cstdio>
#include <cstdlib>

#include "handlers.h"
#include "options.h"
#include "pending_output.h"
#include "result_codes.h"

int qvl_mk_sd(int argc, char** argv) {
  qvl::CommandOptions opts{"input", "output"};
  opts.parse(argc, argv);
  FILE* in = opts.given("input") ? std::fopen(opts.c_str("input"), "rb") : nullptr;
  if (!in) return kMksdNoInput;
  PendingOutput out;
  if (out.create(opts["output"], false) != 0) {
    std::fclose(in);
    return kMksdOutputFailed;
  }
  unsigned char fill[512];
  for (unsigned char& b : fill) b = static_cast<unsigned char>(std::rand());
  bool ok = std::fwrite(fill, 1, sizeof fill, out.file()) == sizeof fill;
  static unsigned char chunk[10240];
  size_t n;
  while (ok && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0) ok = std::fwrite(chunk, 1, n, out.file()) == n;
  ok = ok && !std::ferror(in);
  std::fclose(in);
  return !ok ? kMksdCopyFailed : out.commit() == 0 ? 0 : kMksdOutputFailed;
}
