// efsproc: protects a plain efuse pattern made elsewhere, or takes the
// protection off a protected one.
#include <cstdio>
#include <string>

#include "efuse_pattern.h"
#include "efuse_protection_key.h"
#include "file_helpers.h"
#include "handlers.h"
#include "options.h"
#include "result_codes.h"

namespace {

int efuse_process(const qvl::CommandOptions& opts) {
  const std::string& input = opts["input"];
  const int64_t size = qvl_path_size(input);
  if (input.empty() || size < 0) return kProcNoInput;
  if (size == static_cast<int64_t>(kEfusePatternSize)) {
    const std::string output = opts.given("output") ? opts["output"] : input + ".efuse";
    // The round trip on request: the plain copy beside the output.
    return qvl_efuse_encrypt(input, output, opts["option"] == "debug" ? output + ".dec" : "");
  }
  if (size == static_cast<int64_t>(kEncryptedEfusePatternSize)) {
    if (opts["option"] != "decrypt") return 0;  // already protected: nothing to do
    return qvl_efuse_decrypt(input, opts["output"]);
  }
  return kProcBadSize;
}

}  // namespace

int qvl_efuse_process(int argc, char** argv) {
  qvl::CommandOptions opts{"input", "output", "option"};
  opts.parse(argc, argv);
  int rc = efuse_process(opts);
  qvl_efuse_key_report(rc);
  return rc;
}
