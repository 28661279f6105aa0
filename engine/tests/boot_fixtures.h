// Test parts of bootloader images made once per test process by the python
// reference (bootimg_ref.py): BL2, BL3x packages with (bl31, bl32) and
// without info blocks, DDR firmware blobs (ddr3 with exactly 32 KiB).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crypto_tools.h"
#include "package_fixtures.h"

namespace enginetest {

inline testsupport::RunResult Ref(std::vector<std::string> args) {
  args.insert(args.begin(), {kPython, TestScript("bootimg_ref.py")});
  return Tool(args);
}

inline void RefOk(std::vector<std::string> args) {
  auto r = Ref(args);
  ASSERT_EQ(r.status, 0) << r.output;
}

class Parts {
 public:
  static const Parts& Get() {
    static Parts parts;
    return parts;
  }
  std::string file(const std::string& n) const { return dir_.file(n); }

 private:
  Parts() { RefOk({"fixture", dir_.path()}); }
  testsupport::TempDir dir_;
};

inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
inline std::string Str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace enginetest
