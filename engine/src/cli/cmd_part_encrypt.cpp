// bl2enc, bl2enc3, bl30enc, bl40enc and bl3enc: one bootloader part
// encrypted on its own. Thin handlers: options in, one operation, its code
// out. `level` and `uclcompact` are accepted and not read.
#include "encrypted_payload.h"
#include "handlers.h"
#include "options.h"
#include "span_encryption.h"

namespace {

SpanEncOptions span_options(int argc, char** argv) {
  SpanEncOptions o;
  qvl::CommandOptions opts{{"input", &o.input}, {"aeskey", &o.aeskey}, {"output", &o.output}, {"level", nullptr}};
  opts.parse(argc, argv);
  return o;
}

}  // namespace

int qvl_bl2_enc(int argc, char** argv) { return qvl_bl2_enc_file(span_options(argc, argv)); }

int qvl_bl30_enc(int argc, char** argv) { return qvl_bl30_bl40_enc_file(span_options(argc, argv), kSelectorBl30); }

int qvl_bl40_enc(int argc, char** argv) { return qvl_bl30_bl40_enc_file(span_options(argc, argv), kSelectorBl40); }

int qvl_bl3_enc(int argc, char** argv) {
  PayloadEncOptions o;
  qvl::CommandOptions opts{{"input", &o.input},
                           {"aeskey", &o.aeskey},
                           {"output", &o.output},
                           {"uclcompact", &o.uclcompact},
                           {"compress", &o.compress}};
  opts.parse(argc, argv);
  return qvl_bl3_enc_file(o);
}
