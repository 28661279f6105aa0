// bl3sig and bl3sig3: one later boot stage (BL30, BL31, BL32, BL33) signed
// into a BL3x package by the v3 signer. Neither prints anything of its own.
#include "bl3x_sig.h"
#include "file_helpers.h"
#include "handlers.h"
#include "options.h"
#include "result_codes.h"

namespace {

int run(int argc, char** argv, bool v3) {
  if (argc - qvl::kFirstOptionArgument < 2) return kBl3CmdFewArguments;
  Bl3SigOptions o;
  // bl3sig3 has no compress option: its packages are never compressed.
  qvl::CommandOptions opts = v3 ? qvl::CommandOptions{{"input", &o.input},         {"qvluserkey", &o.qvluserkey},
                                                      {"userkey", &o.userkey},     {"output", &o.output},
                                                      {"skipsector", &o.skipsector}, {"level", &o.level},
                                                      {"type", &o.type}}
                                : qvl::CommandOptions{{"input", &o.input},         {"qvluserkey", &o.qvluserkey},
                                                      {"userkey", &o.userkey},     {"output", &o.output},
                                                      {"skipsector", &o.skipsector}, {"level", &o.level},
                                                      {"type", &o.type},           {"compress", &o.compress}};
  opts.parse(argc, argv);
  if (o.input.empty() || !qvl_path_exists(o.input)) return kBl3CmdNoInput;
  if (o.output.empty()) o.output = o.input + (v3 || qvl_bl3_signed_mode(o) ? ".sig" : ".pkg");
  return qvl_bl3_sig_file_v3(o);
}

}  // namespace

int qvl_bl3_sig(int argc, char** argv) { return run(argc, argv, false); }

int qvl_bl3_sig_v3(int argc, char** argv) { return run(argc, argv, true); }
