// RSA keys made by the openssl command line and written in the engine's key
// layouts by keyfile_fixture.py, for tests that must not trust our writers.
#pragma once

#include <mbedtls/bignum.h>
#include <mbedtls/rsa.h>

#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "rsa_engine.h"
#include "test_tools.h"

namespace enginetest {

class OpensslKey {
 public:
  // One key per size and exponent. Each test case runs in a process of its
  // own, so the key is also kept in the folder KS_TEST_KEY_CACHE names (the
  // build's test-key folder): openssl generates it once for the whole run.
  static const OpensslKey& Get(int bits, unsigned long exponent = 65537) {
    static std::map<std::pair<int, unsigned long>, std::unique_ptr<OpensslKey>> keys;
    auto& slot = keys[{bits, exponent}];
    if (!slot) slot.reset(new OpensslKey(bits, exponent));
    return *slot;
  }

  const std::string& pem() const { return pem_; }        // PKCS#1, as openssl wrote it
  const std::string& pub_pem() const { return pub_; }    // public key for openssl checks
  const std::string& dir() const { return dir_.path(); }
  int bits() const { return bits_; }

  // Writes the key in one of the forms of keyfile_fixture.py; returns the path.
  std::string Form(const std::string& form) const {
    std::string out = dir_.file("key." + form);
    auto r = Python(Script(), {form, pem_, out});
    if (r.status != 0) throw std::runtime_error("keyfile_fixture.py " + form + ": " + r.output);
    return out;
  }

  // Component by name ("N", "E", ... "QP") as openssl generated it.
  void Component(const std::string& name, mbedtls_mpi* x) const {
    mbedtls_mpi_read_string(x, 16, numbers_.at(name).c_str());
  }

  static std::string Script() { return ReadScript(); }

 private:
  OpensslKey(int bits, unsigned long exponent) : bits_(bits) {
    std::string pk8 = dir_.file("key.pk8"), e = std::to_string(exponent);
    pem_ = dir_.file("openssl.pem");
    pub_ = dir_.file("pub.pem");
    const std::string cached = testsupport::CachedFile("openssl-rsa-" + std::to_string(bits) + "-" + e + ".pem");
    if (cached.empty() || !testsupport::FileExists(cached)) {
      Check(Openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:" + std::to_string(bits),
                     "-pkeyopt", "rsa_keygen_pubexp:" + e, "-out", pk8}));
      Check(Openssl({"rsa", "-traditional", "-in", pk8, "-out", pem_}));
      if (!cached.empty()) testsupport::StoreInCache(pem_, cached);
    } else {
      testsupport::WriteFile(pem_, testsupport::ReadFile(cached));
    }
    Check(Openssl({"rsa", "-in", pem_, "-pubout", "-out", pub_}));
    std::string numbers = Form("numbers");
    std::istringstream in(testsupport::ReadFile(numbers));
    for (std::string line; std::getline(in, line);) {
      size_t eq = line.find('=');
      numbers_[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  static void Check(const testsupport::RunResult& r) {
    if (r.status != 0) throw std::runtime_error("openssl: " + r.output);
  }
  static std::string ReadScript() {
    static const std::string text = testsupport::ReadFile(std::string(ENGINE_TEST_DIR) + "/keyfile_fixture.py");
    return text;
  }

  int bits_;
  testsupport::TempDir dir_;
  std::string pem_, pub_;
  std::map<std::string, std::string> numbers_;
};

using qvl::RsaContext;

inline bool SameNumber(const mbedtls_mpi* a, const OpensslKey& key, const std::string& name) {
  mbedtls_mpi b;
  mbedtls_mpi_init(&b);
  key.Component(name, &b);
  bool same = mbedtls_mpi_cmp_mpi(a, &b) == 0;
  mbedtls_mpi_free(&b);
  return same;
}

}  // namespace enginetest
