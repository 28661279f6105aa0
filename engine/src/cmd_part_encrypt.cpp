// bl2enc, bl2enc3, bl30enc, bl40enc and bl3enc: one bootloader part
// encrypted on its own. Thin handlers: options in, one operation, its code
// out. `level` and `uclcompact` are accepted and not read.
#include "encrypted_payload.h"
#include "handlers.h"
#include "options.h"
#include "span_encryption.h"

namespace {

SpanEncOptions span_options(int argc, char** argv) {
  qvl::CommandOptions opts{"input", "aeskey", "output", "level"};
  opts.parse(argc, argv);
  return {opts["input"], opts["aeskey"], opts["output"]};
}

}  // namespace

int qvl_bl2_enc(int argc, char** argv) { return qvl_bl2_enc_file(span_options(argc, argv)); }

int qvl_bl30_enc(int argc, char** argv) { return qvl_bl30_bl40_enc_file(span_options(argc, argv), kSelectorBl30); }

int qvl_bl40_enc(int argc, char** argv) { return qvl_bl30_bl40_enc_file(span_options(argc, argv), kSelectorBl40); }

int qvl_bl3_enc(int argc, char** argv) {
  qvl::CommandOptions opts{"input", "aeskey", "output", "uclcompact", "compress"};
  opts.parse(argc, argv);
  return qvl_bl3_enc_file({opts["input"], opts["aeskey"], opts["output"], opts["uclcompact"], opts["compress"]});
}
