// Where the efuse protection key of an installation lives and how it gets
// there: made once in the user's data folder (outside every build folder),
// never replaced, an older build's key taken over, and a key kept in PEM
// form converted by qvl_pem_to_ned. Checked with the independent unprotect
// of efuse_check.py.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "package_fixtures.h"
#include "test_tools.h"

using enginetest::Engine;
using enginetest::FileMode;
using enginetest::OpensslKey;
using enginetest::TestScript;
using enginetest::Tool;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Sets or clears an environment variable for one test and puts it back.
class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvScope() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// A home folder with a bin folder that holds the engine under the name the
// set-up script starts it by.
class ProtectionKeySetup : public ::testing::Test {
 protected:
  ProtectionKeySetup()
      : home_("HOME", home_dir_.path().c_str()),
        xdg_("XDG_DATA_HOME", nullptr),
        env_(kEfuseKeyEnv, nullptr),
        bin_(home_dir_.file("bin")),
        key_(home_dir_.file(".local/share/keystamp/qvl_efuse_protection.k2a")) {
    mkdir(bin_.c_str(), 0755);
    EXPECT_EQ(symlink(ENGINE_BIN, (bin_ + "/qvl_encrypt_sn4e.exe").c_str()), 0);
  }

  testsupport::RunResult RunSetupScript() {
    return Tool({"bash", std::string(KS_SOURCE_DIR) + "/scripts/make-protection-key.sh", bin_});
  }

  // Protects a pattern with the engine's default key and takes the
  // protection off with `pem`.
  void ExpectDefaultKeyIs(const std::string& pem) {
    const std::string plain = enginetest::RandomBytes(512, 5);
    WriteFile(home_dir_.file("p"), plain);
    auto r = Engine({"--efsproc", "--input", home_dir_.file("p"), "--output", home_dir_.file("p.prot")});
    ASSERT_EQ(r.status, 0) << r.output;
    r = Tool({enginetest::kPython, TestScript("efuse_check.py"), "unprotect", pem, home_dir_.file("p.prot"),
              home_dir_.file("p.back")});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ReadFile(home_dir_.file("p.back")), plain);
  }

  TempDir home_dir_;
  EnvScope home_;
  EnvScope xdg_;
  EnvScope env_;
  std::string bin_, key_;
};

TEST_F(ProtectionKeySetup, MadeOnceInTheDataFolderAndNeverReplaced) {
  EXPECT_EQ(qvl_efuse_key_path(), key_);
  auto r = RunSetupScript();
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(FileExists(key_));
  EXPECT_EQ(FileMode(key_), 0600u);
  const std::string first = ReadFile(key_);
  EXPECT_EQ(first.size(), 4680u);
  r = Engine({"--rsacheck", "--rsakey", key_});
  EXPECT_EQ(r.status, 0) << r.output;

  // A second build (or a new clone) keeps it.
  r = RunSetupScript();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(key_), first);

  // XDG_DATA_HOME moves the default; the environment setting names another.
  EnvScope xdg("XDG_DATA_HOME", home_dir_.file("data").c_str());
  EXPECT_EQ(qvl_efuse_key_path(), home_dir_.file("data/keystamp/qvl_efuse_protection.k2a"));
  EnvScope env(kEfuseKeyEnv, home_dir_.file("elsewhere.k2a").c_str());
  EXPECT_EQ(qvl_efuse_key_path(), home_dir_.file("elsewhere.k2a"));
}

TEST_F(ProtectionKeySetup, TakesOverTheKeyAnOlderBuildKeptBesideTheEngine) {
  const enginetest::TestKey old = enginetest::NedKey(OpensslKey::Get(2048), home_dir_, "old");
  const std::string beside = bin_ + "/qvl_efuse_protection.k2a";
  WriteFile(beside, ReadFile(old.ned));
  auto r = RunSetupScript();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(key_), ReadFile(old.ned));
  EXPECT_EQ(FileMode(key_), 0600u);
  EXPECT_FALSE(FileExists(beside));
  ExpectDefaultKeyIs(old.pem);
}

TEST_F(ProtectionKeySetup, APemKeyIsConvertedIntoTheDefaultPlace) {
  const OpensslKey& key = OpensslKey::Get(2048);
  mkdir(home_dir_.file(".local").c_str(), 0700);
  mkdir(home_dir_.file(".local/share").c_str(), 0700);
  mkdir(home_dir_.file(".local/share/keystamp").c_str(), 0700);
  auto r = Tool({PEM_TO_NED_BIN, key.pem(), key_});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(FileMode(key_), 0600u);
  EXPECT_EQ(ReadFile(key_).size(), 4680u);
  EXPECT_EQ(r.output.find("BEGIN"), std::string::npos) << r.output;
  ExpectDefaultKeyIs(key.pem());

  // The set-up keeps it; the converter never replaces a key.
  const std::string converted = ReadFile(key_);
  r = RunSetupScript();
  ASSERT_EQ(r.status, 0) << r.output;
  r = Tool({PEM_TO_NED_BIN, key.pem(), key_});
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("never replaced"), std::string::npos) << r.output;
  EXPECT_EQ(ReadFile(key_), converted);
}

TEST(PemToNed, RefusesWhatIsNoUsablePrivateKey) {
  TempDir d;
  WriteFile(d.file("pub.pem"), ReadFile(OpensslKey::Get(2048).pub_pem()));
  WriteFile(d.file("text.pem"), "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n");
  const struct {
    const char* name;
    std::string input;
    int status;
  } cases[] = {{"public key only", d.file("pub.pem"), 2},
               {"damaged PEM", d.file("text.pem"), 2},
               {"missing file", d.file("none.pem"), 3},
               {"a folder", d.path(), 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Tool({PEM_TO_NED_BIN, c.input, d.file("out.k2a")});
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_FALSE(FileExists(d.file("out.k2a")));
  }
}

}  // namespace
