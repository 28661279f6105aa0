// Helpers of the engine tests: argument vectors for in-process handler calls
// and the outside tools that serve as independent oracles.
#pragma once

#include <string>
#include <vector>

#include "python_runner.h"
#include "run_program.h"

namespace enginetest {

// A mutable argv built from strings; argv()[0] is the program name.
class Argv {
 public:
  Argv(std::initializer_list<std::string> args) : args_(args) { build(); }
  explicit Argv(std::vector<std::string> args) : args_(std::move(args)) { build(); }
  int argc() const { return static_cast<int>(args_.size()); }
  char** argv() { return ptrs_.data(); }
  const std::vector<std::string>& strings() const { return args_; }

 private:
  void build() {
    ptrs_.clear();
    for (auto& a : args_) ptrs_.push_back(a.data());
    ptrs_.push_back(nullptr);
  }
  std::vector<std::string> args_;
  std::vector<char*> ptrs_;
};

inline testsupport::RunResult Engine(std::vector<std::string> args, const std::string& cwd = "") {
  args.insert(args.begin(), ENGINE_BIN);
  return testsupport::RunProgram(args, cwd);
}

using testsupport::kPython;
using testsupport::Python;

inline testsupport::RunResult Openssl(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/openssl");
  return testsupport::RunProgram(args);
}

inline std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

}  // namespace enginetest
