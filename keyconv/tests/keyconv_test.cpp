// keyconv against a reference record computed in python from the numbers
// that `openssl rsa -text` prints, and its refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "run_program.h"

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

const std::string kReference = std::string(KEYCONV_TEST_DIR) + "/mincrypt_ref.py";

void MustRun(const std::vector<std::string>& argv) {
  RunResult r = RunProgram(argv);
  ASSERT_EQ(r.status, 0) << argv[0] << " " << argv[1] << ":\n" << r.output;
}

class KeyconvTest : public ::testing::Test {
 protected:
  // Keys are made once for the whole suite; 4096-bit generation is slow.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    const std::string openssl = "/usr/bin/openssl";
    auto genrsa_traditional = [&](const std::string& name, const std::string& bits) {
      MustRun({openssl, "genrsa", "-traditional", "-out", Key(name), bits});
    };
    genrsa_traditional("rsa1024", "1024");
    genrsa_traditional("rsa4096", "4096");
    genrsa_traditional("rsa3072", "3072");
    // PKCS#8 ("BEGIN PRIVATE KEY"), the default form of genpkey.
    MustRun({openssl, "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
             "-out", Key("pkcs8_2048")});
    MustRun({openssl, "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
             "-pkeyopt", "rsa_keygen_pubexp:3", "-out", Key("e3_pkcs8")});
    MustRun({openssl, "rsa", "-in", Key("e3_pkcs8"), "-traditional", "-out", Key("e3_2048")});
    MustRun({openssl, "rsa", "-in", Key("rsa1024"), "-pubout", "-out", Key("public_spki")});
    MustRun({openssl, "rsa", "-in", Key("rsa1024"), "-RSAPublicKey_out", "-out",
             Key("public_pkcs1")});
    MustRun({openssl, "rsa", "-in", Key("rsa1024"), "-traditional", "-aes256", "-passout",
             "pass:secret", "-out", Key("encrypted_traditional")});
    MustRun({openssl, "pkcs8", "-topk8", "-in", Key("rsa1024"), "-passout", "pass:secret",
             "-out", Key("encrypted_pkcs8")});
    MustRun({openssl, "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
             "-out", Key("ec")});
    for (const char* mode : {"even-modulus", "huge-exponent", "negative-modulus"})
      MustRun({"/usr/bin/python3", kReference, "craft", Key("pkcs8_2048"), mode, Key(mode)});
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::string Key(const std::string& name) { return dir_->file(name + ".pem"); }
  static std::string Out(const std::string& name) { return dir_->file(name + ".verity_key"); }

  static RunResult Keyconv(const std::string& key, const std::string& out) {
    return RunProgram({KEYCONV_BIN, key, out});
  }

  static std::string Reference(const std::string& name) {
    const std::string ref = dir_->file(name + ".ref");
    RunResult r = RunProgram({"/usr/bin/python3", kReference, "record", Key(name), ref});
    EXPECT_EQ(r.status, 0) << r.output;
    return ReadFile(ref);
  }

  static std::unique_ptr<TempDir> dir_;
};

std::unique_ptr<TempDir> KeyconvTest::dir_;

uint32_t Word(const std::string& record, size_t offset) {
  const auto* p = reinterpret_cast<const unsigned char*>(record.data()) + offset;
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

TEST_F(KeyconvTest, RecordsMatchTheReferenceByteForByte) {
  for (const char* name : {"rsa1024", "pkcs8_2048", "rsa4096", "e3_2048", "e3_pkcs8"}) {
    SCOPED_TRACE(name);
    RunResult r = Keyconv(Key(name), Out(name));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ReadFile(Out(name)), Reference(name));
  }
}

TEST_F(KeyconvTest, Record2048HasTheMincryptLayoutAndMessages) {
  RunResult r = Keyconv(Key("pkcs8_2048"), Out("layout"));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string rec = ReadFile(Out("layout"));
  ASSERT_EQ(rec.size(), 1036u);
  EXPECT_EQ(Word(rec, 0), 64u);
  EXPECT_EQ(Word(rec, 4) * Word(rec, 8), 0xFFFFFFFFu);  // n0inv * n[0] = -1 mod 2^32
  EXPECT_NE(Word(rec, 8 + 63 * 4), 0u);                 // top word of a 2048-bit n
  EXPECT_EQ(rec.substr(8 + 64 * 4, 64 * 4), std::string(256, '\0'));
  EXPECT_EQ(rec.substr(520 + 64 * 4, 64 * 4), std::string(256, '\0'));
  EXPECT_EQ(rec.substr(1032), std::string("\x01\x00\x01\x00", 4));

  const std::string expected = "read_key '" + Key("pkcs8_2048") + "'\n";
  EXPECT_EQ(r.output.find("Converting PEM key '" + Key("pkcs8_2048") +
                          "' to mincrypt publickey '" + Out("layout") + "'...\n" + expected),
            0u)
      << r.output;
  EXPECT_NE(r.output.find("RSAPublicKey.len: 64\nRSAPublicKey.n0inv: " +
                          std::to_string(Word(rec, 4)) + "\nRSAPublicKey.exponent: 65537\n"),
            std::string::npos)
      << r.output;
}

TEST_F(KeyconvTest, ExistingOutputIsReplacedWhole) {
  testsupport::WriteFile(Out("old"), std::string(3000, 'x'));
  ASSERT_EQ(Keyconv(Key("rsa1024"), Out("old")).status, 0);
  EXPECT_EQ(ReadFile(Out("old")), Reference("rsa1024"));
}

TEST_F(KeyconvTest, ArgumentsBeyondTheSecondAreIgnored) {
  RunResult r = RunProgram({KEYCONV_BIN, Key("rsa1024"), Out("extra"), "more", "args"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(Out("extra")), Reference("rsa1024"));
}

TEST_F(KeyconvTest, RefusedKeysLeaveNoOutput) {
  struct Case {
    const char* key;
    const char* message;
  };
  const Case cases[] = {
      {"rsa3072", "Error converting key: 0\n"},
      {"public_spki", "Failed to read key\nError reading key: 0\n"},
      {"public_pkcs1", "Failed to read key\nError reading key: 0\n"},
      {"ec", "Failed to read key\nError reading key: 0\n"},
      // Encrypted keys fail at once: no password is asked for.
      {"encrypted_traditional", "Failed to read key\nError reading key: 0\n"},
      {"encrypted_pkcs8", "Failed to read key\nError reading key: 0\n"},
      {"even-modulus", "Error converting key: 0\n"},
      {"huge-exponent", "Error converting key: 0\n"},
      {"negative-modulus", "Error converting key: 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    RunResult r = Keyconv(Key(c.key), Out(c.key));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("RSAPublicKey.len"), std::string::npos) << r.output;
    EXPECT_FALSE(FileExists(Out(c.key)));
  }
}

TEST_F(KeyconvTest, MissingKeyFileIsReported) {
  const std::string missing = dir_->file("missing.pem");
  RunResult r = Keyconv(missing, Out("missing"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Failed to open '" + missing + "'\nError reading key: 0\n"),
            std::string::npos)
      << r.output;
  EXPECT_FALSE(FileExists(Out("missing")));
}

TEST_F(KeyconvTest, OutputThatCannotBeCreatedIsReported) {
  const std::string out = dir_->file("no-such-folder/key.verity_key");
  RunResult r = Keyconv(Key("rsa1024"), out);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Error reading " + out + "\n"), std::string::npos) << r.output;
}

TEST_F(KeyconvTest, FailedWriteRemovesTheFileItCreated) {
  // 1024 bytes is the limit: the 1036-byte record cannot be written whole.
  RunResult r = RunProgram({"/bin/bash", "-c", "ulimit -f 1 && exec \"$0\" \"$@\"", KEYCONV_BIN,
                            Key("rsa1024"), Out("limited")});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Could not write mincrypt key.\n"), std::string::npos) << r.output;
  EXPECT_FALSE(FileExists(Out("limited")));
}

TEST_F(KeyconvTest, FailedWriteToADeviceFailsAndLeavesTheDevice) {
  RunResult r = Keyconv(Key("rsa1024"), "/dev/full");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Could not write mincrypt key.\n"), std::string::npos) << r.output;
  struct stat st;
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(KeyconvTest, UsageGoesToTheErrorChannel) {
  RunResult r = RunProgram({KEYCONV_BIN, Key("rsa1024")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, std::string("Usage: ") + KEYCONV_BIN + " <PEM key> <mincrypt key>\n");
  r = RunProgram({"/bin/bash", "-c", "\"$0\" \"$@\" 2>/dev/null", KEYCONV_BIN});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "");
}

}  // namespace
