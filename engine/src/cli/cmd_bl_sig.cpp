// bl2sig, bl2sig3, bl30sig, bl40sig: a BL2, BL30 or BL40 signed into a
// SignedBlock package; pxpproc, a word of the same family that does no work.
#include <cstdio>

#include "bl_sig.h"
#include "log.h"
#include "file_helpers.h"
#include "handlers.h"
#include "options.h"
#include "result_codes.h"

namespace {

// A nonzero `rc` makes each handler return it without signing; `o` is filled either way.
struct Parsed {
  BlSigOptions o;
  int rc = 0;
};

Parsed parse(int argc, char** argv) {
  Parsed p;
  // This counts the arguments from `kFirstOptionArgument` on. Fewer than two means not even one
  // option and its value.
  const int after_word = argc - qvl::kFirstOptionArgument;
  if (after_word < 2) {
    p.rc = kBlCmdFewArguments;
    return p;
  }
  BlSigOptions& o = p.o;
  qvl::CommandOptions opts{{"input", &o.input},   {"qvluserkey", &o.qvluserkey}, {"userkey", &o.userkey},
                           {"keymax", &o.keymax}, {"aeskey", &o.aeskey},         {"output", &o.output},
                           {"efuse", &o.efuse},   {"skipsector", &o.skipsector}, {"level", &o.level}};
  opts.parse(argc, argv);
  // Key mode (`qvluserkey` given) needs at least four arguments. It is checked after parsing, so
  // `o` still carries what was given.
  if (!p.o.qvluserkey.empty() && after_word < 4) p.rc = kBlCmdFewKeyArguments;
  return p;
}

}  // namespace

int qvl_bl2_sig(int argc, char** argv) {
  Parsed p = parse(argc, argv);
  return p.rc != 0 ? p.rc : qvl_bl2_sig_file(p.o);
}

int qvl_bl2_sig_v3(int argc, char** argv) {
  Parsed p = parse(argc, argv);
  if (p.rc != 0) return p.rc;
  // Each name is paired with its field so the error can name the option. Only these four must be
  // existing files; `output`, `aeskey`, `efuse` and the rest are not checked.
  const std::pair<const char*, const std::string*> named[] = {
      {"input", &p.o.input}, {"qvluserkey", &p.o.qvluserkey}, {"userkey", &p.o.userkey}, {"keymax", &p.o.keymax}};
  for (const auto& n : named) {
    if (!n.second->empty() && !qvl_path_exists(*n.second)) {
      qvl_fail_text("qvl log: error! Illegal [%s] %s\n", n.first, n.second->c_str());
      return kBlCmdIllegalFile;
    }
  }
  // An empty `input` passes the file check above, so its absence is caught here.
  if (p.o.input.empty()) {
    qvl_fail_text("qvl log: error! Please set input first!\n");
    return kBlCmdNoInput;
  }
  if (p.o.output.empty()) p.o.output = p.o.input + ".sig";
  return qvl_bl2_sig_file_v3(p.o);
}

int qvl_bl30_sig(int argc, char** argv) {
  Parsed p = parse(argc, argv);
  return p.rc != 0 ? p.rc : qvl_bl30_bl40_sig_file(p.o, kSelectorBl30);
}

int qvl_bl40_sig(int argc, char** argv) {
  Parsed p = parse(argc, argv);
  return p.rc != 0 ? p.rc : qvl_bl30_bl40_sig_file(p.o, kSelectorBl40);
}

// `input` is parsed only so the command line is accepted. The result is always `kPxpNotSupported`.
int qvl_pxp_proc(int argc, char** argv) {
  qvl::CommandOptions opts{"input"};
  opts.parse(argc, argv);
  return kPxpNotSupported;
}
