/*
 * Runs independent tools so engine tests can check their results against another implementation.
 * Every run goes through Tool, which puts /usr/bin/env first so the program is found on PATH and
 * started with the given stdin. OpensslAes hands data over through files in the test's temp
 * folder, and Sha256 through stdin. Both mark the current test failed when the tool exits nonzero.
 * RandomBytes, ListDir and FixtureKeyIn make test inputs and look at what a run left behind.
 */
#include "crypto_tools.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "key_fixtures.h"

namespace enginetest {

testsupport::RunResult Tool(std::vector<std::string> args, const std::string& stdin_data) {
  // env looks the first argument up on PATH, so callers pass a bare name such as openssl or
  // kPython.
  args.insert(args.begin(), "/usr/bin/env");
  return testsupport::RunProgram(args, "", stdin_data);
}

std::string OpensslAes(const testsupport::TempDir& dir, const std::string& data, const std::string& key,
                       const std::string& iv, bool encrypt) {
  const std::string in = dir.file("openssl.in"), out = dir.file("openssl.out");
  testsupport::WriteFile(in, data);
  // With -nopad the output is as long as the input, so data must be whole 16-byte blocks; key and
  // IV go on the command line as hex.
  auto r = Tool({"openssl", "enc", encrypt ? "-e" : "-d", "-aes-256-cbc", "-nopad", "-K", Hex(key), "-iv", Hex(iv),
                 "-in", in, "-out", out});
  EXPECT_EQ(r.status, 0) << r.output;
  // The empty result makes the caller's comparison fail as well, after the EXPECT above has
  // already marked the test.
  if (r.status != 0) return "";
  std::string result = testsupport::ReadFile(out);
  remove(in.c_str());
  remove(out.c_str());
  return result;
}

std::string Sha256(const std::string& bytes) {
  auto r = Tool({kPython, "-c", "import hashlib,sys; sys.stdout.write(hashlib.sha256(sys.stdin.buffer.read()).hexdigest())"},
                bytes);
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  // A fixed seed gives the same bytes on every run, so a failure can be reproduced; only the low 8
  // bits of each 32-bit draw are kept.
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  // readdir returns names in no set order; sorting lets a test compare against a fixed vector.
  std::sort(names.begin(), names.end());
  return names;
}

std::string FixtureKeyIn(const testsupport::TempDir& dir, const std::string& name, int bits, const std::string& form,
                         unsigned long exponent) {
  const std::string path = dir.file(name);
  testsupport::WriteFile(path, testsupport::ReadFile(OpensslKey::Get(bits, exponent).Form(form)));
  return path;
}

testsupport::RunResult PayloadCheck(const std::vector<std::string>& args) {
  std::vector<std::string> full = {kPython, std::string(ENGINE_TEST_DIR) + "/payload_check.py"};
  full.insert(full.end(), args.begin(), args.end());
  return Tool(full);
}

}  // namespace enginetest
