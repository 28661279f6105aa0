// Key packages built by the test tools (keytool.py) from openssl keys, for
// the efuse pattern and upgrade signature tests, and the efuse protection
// key those tests set through the environment.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "crypto_tools.h"
#include "efuse_gen.h"
#include "efuse_protection_key.h"
#include "key_fixtures.h"
#include "key_bind.h"
#include "key_package.h"

namespace enginetest {

inline std::string TestScript(const std::string& name) { return std::string(ENGINE_TEST_DIR) + "/" + name; }

inline testsupport::RunResult KeyTool(std::vector<std::string> args) {
  args.insert(args.begin(), {kPython, TestScript("keytool.py")});
  return Tool(args);
}

// A key in the engine's NED form, with the openssl PEM beside it.
struct TestKey {
  std::string ned, pem;
};

inline TestKey NedKey(const OpensslKey& key, const testsupport::TempDir& dir, const std::string& name) {
  TestKey k{dir.file(name + ".ned"), key.pem()};
  auto r = Tool({kPython, TestScript("keyfile_fixture.py"), "ned", key.pem(), k.ned});
  EXPECT_EQ(r.status, 0) << r.output;
  return k;
}

struct TestPackage {
  std::string path, keymax, aes;
  TestKey user;
};

// A keymax naming `root` as all four root keys and `user` as all four user
// keys, and the package of `user`, that keymax and the AES key `aes`.
inline TestPackage MakePackage(const testsupport::TempDir& dir, const std::string& name, const TestKey& user,
                               const TestKey& root, const std::string& aes) {
  TestPackage p{dir.file(name + ".pkg"), dir.file(name + ".keymax"), dir.file(name + ".aes"), user};
  auto r = KeyTool({"keymax", p.keymax, root.ned, root.ned, root.ned, root.ned, user.ned, user.ned, user.ned,
                    user.ned});
  EXPECT_EQ(r.status, 0) << r.output;
  testsupport::WriteFile(p.aes, aes);
  r = KeyTool({"package", p.path, user.ned, p.keymax, p.aes});
  EXPECT_EQ(r.status, 0) << r.output;
  return p;
}

// As the one-step key batch makes them: a keymax that keysig signed with
// `root` (root key `root`, user key `listed`), and the package of `key` (which
// need not be the listed one), that keymax and the AES key `aes`.
inline TestPackage SignedPackage(const testsupport::TempDir& dir, const std::string& name, const TestKey& key,
                                 const TestKey& listed, const TestKey& root, const std::string& aes) {
  TestPackage p{dir.file(name + ".pkg"), dir.file(name + ".keymax"), dir.file(name + ".aes"), key};
  testsupport::WriteFile(p.aes, aes);
  auto r = Engine({"--keysig", "--rkey1", root.ned, "--ukey1", listed.ned, "--skey", root.ned, "--output", p.keymax});
  EXPECT_EQ(r.status, 0) << r.output;
  r = KeyTool({"package", p.path, key.ned, p.keymax, p.aes});
  EXPECT_EQ(r.status, 0) << r.output;
  return p;
}

// The protected efuse pattern of a package, by efsgen with its package check.
inline int EfsgenPattern(const std::string& package, const std::string& out) {
  EfsgenOptions o;
  o.qvluserkey = package;
  o.output = out;
  return qvl_efuse_gen_run(o, [](qvl::LoadedPackage* p) { return qvl_key_blob_check(p, "", true); });
}

inline unsigned FileMode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Points the engine (in this process and in the engine runs it starts) at
// a protection key of the test's own for the lifetime of the object.
class ProtectionKeyScope {
 public:
  explicit ProtectionKeyScope(const std::string& path) { setenv(kEfuseKeyEnv, path.c_str(), 1); }
  ~ProtectionKeyScope() { unsetenv(kEfuseKeyEnv); }
};

}  // namespace enginetest
