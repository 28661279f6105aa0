// Key packages for the signer tests, built by package_fixture.py from
// openssl keys (one package per user key size and exponent in each test
// process), and the layout checker signer_check.py.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto_tools.h"
#include "key_fixtures.h"

namespace enginetest {

struct SignerPackage {
  std::string path;  // the 6976-byte key package
  std::string pub;   // the user key's public PEM, for openssl checks
  int bits;
};

inline const SignerPackage& Package(int bits, unsigned long exponent = 65537) {
  static std::map<std::pair<int, unsigned long>, std::unique_ptr<SignerPackage>> packages;
  auto& slot = packages[{bits, exponent}];
  if (!slot) {
    const OpensslKey& user = OpensslKey::Get(bits, exponent);
    const OpensslKey& root = OpensslKey::Get(2048, 65537);
    const std::string out = user.dir() + "/user.qvl-user-key.sig";
    auto r = Tool({kPython, std::string(ENGINE_TEST_DIR) + "/package_fixture.py", user.pem(), root.pem(), out});
    if (r.status != 0) throw std::runtime_error("package_fixture.py: " + r.output);
    slot.reset(new SignerPackage{out, user.pub_pem(), bits});
  }
  return *slot;
}

// One run of signer_check.py; several checks are joined with "--" (python
// starts slowly on a busy machine, so a test gathers its checks).
inline testsupport::RunResult SignerCheck(const std::vector<std::string>& args) {
  std::vector<std::string> full = {kPython, std::string(ENGINE_TEST_DIR) + "/signer_check.py"};
  full.insert(full.end(), args.begin(), args.end());
  return Tool(full);
}

class CheckBatch {
 public:
  void Add(std::initializer_list<std::string> job) { Add(std::vector<std::string>(job)); }
  void Add(const std::vector<std::string>& job) {
    if (!args_.empty()) args_.push_back("--");
    args_.insert(args_.end(), job.begin(), job.end());
  }
  testsupport::RunResult Run() const { return SignerCheck(args_); }

 private:
  std::vector<std::string> args_;
};

}  // namespace enginetest
