// keyconv against a reference record computed in python from the numbers
// that `openssl rsa -text` prints, and its refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "output_placements.h"
#include "python_runner.h"
#include "run_program.h"

using testsupport::FileExists;
using testsupport::PythonScript;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

// A python script beside the tests. Its "record" mode computes the expected record for a key, and
// its "craft" mode derives malformed keys from a good one.
const std::string kReference = std::string(KEYCONV_TEST_DIR) + "/mincrypt_ref.py";

// One temporary folder lives for the whole suite and holds the keys, outputs and reference
// records. A key made for one test is therefore reused by later tests.
class KeyconvTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dir_ = std::make_unique<TempDir>(); }
  static void TearDownTestSuite() { dir_.reset(); }

  // The PEM file of a named test key, made on first use (4096-bit keys take
  // a while, so each test makes only the ones it reads). In a recipe "OUT"
  // stands for the key's path and "FROM" for the path of the key it is made
  // from.
  static std::string Key(const std::string& name) {
    const std::string path = dir_->file(name + ".pem");
    // A key already on disk is returned as is, so each recipe runs at most once per suite run.
    if (FileExists(path)) return path;
    struct Recipe {
      std::string from;
      std::vector<std::string> argv;
    };
    const std::string ossl = "/usr/bin/openssl";
    const std::string py = testsupport::kPython;
    const std::vector<std::string> genpkey = {ossl, "genpkey", "-algorithm", "RSA", "-out", "OUT",
                                              "-pkeyopt", "rsa_keygen_bits:2048"};
    const std::map<std::string, Recipe> recipes = {
        {"rsa1024", {"", {ossl, "genrsa", "-traditional", "-out", "OUT", "1024"}}},
        {"rsa3072", {"", {ossl, "genrsa", "-traditional", "-out", "OUT", "3072"}}},
        {"rsa4096", {"", {ossl, "genrsa", "-traditional", "-out", "OUT", "4096"}}},
        // PKCS#8 ("BEGIN PRIVATE KEY") is the form genpkey writes.
        {"pkcs8_2048", {"", genpkey}},
        {"e3_pkcs8", {"", {ossl, "genpkey", "-algorithm", "RSA", "-out", "OUT", "-pkeyopt",
                           "rsa_keygen_bits:2048", "-pkeyopt", "rsa_keygen_pubexp:3"}}},
        {"e3_2048", {"e3_pkcs8", {ossl, "rsa", "-in", "FROM", "-traditional", "-out", "OUT"}}},
        {"public_spki", {"rsa1024", {ossl, "rsa", "-in", "FROM", "-pubout", "-out", "OUT"}}},
        {"public_pkcs1",
         {"rsa1024", {ossl, "rsa", "-in", "FROM", "-RSAPublicKey_out", "-out", "OUT"}}},
        {"encrypted_traditional",
         {"rsa1024", {ossl, "rsa", "-in", "FROM", "-traditional", "-aes256", "-passout",
                      "pass:secret", "-out", "OUT"}}},
        {"encrypted_pkcs8",
         {"rsa1024",
          {ossl, "pkcs8", "-topk8", "-in", "FROM", "-passout", "pass:secret", "-out", "OUT"}}},
        {"ec", {"", {ossl, "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                     "-out", "OUT"}}},
        {"even-modulus", {"pkcs8_2048", {py, kReference, "craft", "FROM", "even-modulus", "OUT"}}},
        {"huge-exponent",
         {"pkcs8_2048", {py, kReference, "craft", "FROM", "huge-exponent", "OUT"}}},
        {"negative-modulus",
         {"pkcs8_2048", {py, kReference, "craft", "FROM", "negative-modulus", "OUT"}}},
    };
    // An unknown name throws std::out_of_range from map::at. The test then stops instead of
    // running an empty command.
    const Recipe& recipe = recipes.at(name);
    std::vector<std::string> argv = recipe.argv;
    for (std::string& a : argv) {
      if (a == "OUT") a = path;
      // FROM is resolved through Key itself, so a derived key first makes its source. For example,
      // e3_2048 makes e3_pkcs8 first, and even-modulus makes pkcs8_2048 first.
      if (a == "FROM") a = Key(recipe.from);
    }
    RunResult r = RunProgram(argv);
    // A failing recipe is reported with EXPECT and the path is still returned. The caller then
    // fails on a missing or wrong key rather than stopping here.
    EXPECT_EQ(r.status, 0) << "making " << name << ":\n" << r.output;
    return path;
  }

  // Each name gets its own output file. A refused case can then check that nothing was created
  // under its name.
  static std::string Out(const std::string& name) { return dir_->file(name + ".verity_key"); }

  static RunResult Keyconv(const std::string& key, const std::string& out) {
    return RunProgram({KEYCONV_BIN, key, out});
  }

  // Runs the script's record mode on the named key into <name>.ref and returns that file's bytes
  // for comparison.
  static std::string Reference(const std::string& name) {
    const std::string ref = dir_->file(name + ".ref");
    RunResult r = PythonScript(kReference, {"record", Key(name), ref});
    EXPECT_EQ(r.status, 0) << r.output;
    return ReadFile(ref);
  }

  static std::unique_ptr<TempDir> dir_;
};

std::unique_ptr<TempDir> KeyconvTest::dir_;

uint32_t Word(const std::string& record, size_t offset) {
  const auto* p = reinterpret_cast<const unsigned char*>(record.data()) + offset;
  // p[3] is widened to uint32_t before the shift by 24. A byte of 0x80 or more shifted as an int
  // would not fit its positive range.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

TEST_F(KeyconvTest, RecordsMatchTheReferenceByteForByte) {
  // The keys cover PKCS#1 and PKCS#8 forms, 1024, 2048 and 4096 bits, and exponent 3 in both
  // forms.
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
  // A 2048-bit modulus is 64 words, so len is 64.
  EXPECT_EQ(Word(rec, 0), 64u);
  EXPECT_EQ(Word(rec, 4) * Word(rec, 8), 0xFFFFFFFFu);  // n0inv * n[0] = -1 mod 2^32
  EXPECT_NE(Word(rec, 8 + 63 * 4), 0u);                 // top word of a 2048-bit n
  // n has room for 128 words, but a 2048-bit key fills only words 0 to 63. The other 256 bytes
  // stay zero, and the same holds for rr from offset 520 on the next line.
  EXPECT_EQ(rec.substr(8 + 64 * 4, 64 * 4), std::string(256, '\0'));
  EXPECT_EQ(rec.substr(520 + 64 * 4, 64 * 4), std::string(256, '\0'));
  // The exponent 65537 is 0x00010001, stored little-endian as 01 00 01 00.
  EXPECT_EQ(rec.substr(1032), std::string("\x01\x00\x01\x00", 4));

  const std::string expected = "read_key '" + Key("pkcs8_2048") + "'\n";
  // The output must begin with the Converting line, followed at once by read_key's line, so find
  // returns 0.
  EXPECT_EQ(r.output.find("Converting PEM key '" + Key("pkcs8_2048") +
                          "' to mincrypt publickey '" + Out("layout") + "'...\n" + expected),
            0u)
      << r.output;
  // main prints n0inv as an unsigned decimal. It must equal the word at offset 4 of the written
  // record.
  EXPECT_NE(r.output.find("RSAPublicKey.len: 64\nRSAPublicKey.n0inv: " +
                          std::to_string(Word(rec, 4)) + "\nRSAPublicKey.exponent: 65537\n"),
            std::string::npos)
      << r.output;
}

// Whatever sits at the output's name is replaced by the record: an old file
// keeps its mode, a link is replaced, never followed.
TEST_F(KeyconvTest, WhatSitsAtTheOutputIsReplacedWhole) {
  EXPECT_EQ(testsupport::CheckOutputPlacements(
                [](const std::string& out) { return Keyconv(Key("rsa1024"), out).status == 0; },
                Reference("rsa1024")),
            "");
}

TEST_F(KeyconvTest, ArgumentsBeyondTheSecondAreIgnored) {
  // Only argv[1] and argv[2] are read. The only count check is argc < 3, so extra arguments change
  // nothing.
  RunResult r = RunProgram({KEYCONV_BIN, Key("rsa1024"), Out("extra"), "more", "args"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(Out("extra")), Reference("rsa1024"));
}

TEST_F(KeyconvTest, RefusedKeysLeaveNoOutput) {
  struct Case {
    const char* key;
    const char* message;
  };
  // rsa3072 reads fine but fails conversion, because RSA_size gives 384, which is not 128, 256 or
  // 512. Public-only files and the EC key already fail in read_key.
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
  // Every refusal exits 1 and prints no RSAPublicKey lines, because those are printed only after a
  // successful conversion. No output file may be created.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    RunResult r = Keyconv(Key(c.key), Out(c.key));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("RSAPublicKey.len"), std::string::npos) << r.output;
    EXPECT_FALSE(FileExists(Out(c.key)));
  }
}

TEST_F(KeyconvTest, EncryptedKeyOnATerminalFailsWithoutAskingForAPassword) {
  for (const char* name : {"encrypted_traditional", "encrypted_pkcs8"}) {
    SCOPED_TRACE(name);
    // keyconv runs under run_in_terminal.py. Status 1 with the read failure shows the NoPassword
    // callback ended the read instead of waiting for typed input.
    RunResult r = PythonScript(std::string(KEYCONV_TEST_DIR) + "/run_in_terminal.py",
                               {KEYCONV_BIN, Key(name), Out(name)});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Failed to read key"), std::string::npos) << r.output;
    EXPECT_FALSE(FileExists(Out(name)));
  }
}

TEST_F(KeyconvTest, MissingKeyFileIsReported) {
  const std::string missing = dir_->file("missing.pem");
  RunResult r = Keyconv(missing, Out("missing"));
  EXPECT_EQ(r.status, 1);
  // When OpenInput fails, read_key prints the open failure and main then adds its own line.
  EXPECT_NE(r.output.find("Failed to open '" + missing + "'\nError reading key: 0\n"),
            std::string::npos)
      << r.output;
  EXPECT_FALSE(FileExists(Out("missing")));
}

TEST_F(KeyconvTest, OutputThatCannotBeCreatedIsReported) {
  const std::string out = dir_->file("no-such-folder/key.verity_key");
  RunResult r = Keyconv(Key("rsa1024"), out);
  EXPECT_EQ(r.status, 1);
  // The output's folder does not exist, so OutputFile::Open fails and the first message line names
  // the output path.
  EXPECT_NE(r.output.find("Error reading " + out + "\n"), std::string::npos) << r.output;
}

TEST_F(KeyconvTest, FailedWriteKeepsTheOldOutputAndLeavesNoPartialFile) {
  for (const bool old_output : {false, true}) {
    SCOPED_TRACE(old_output ? "over an old output" : "no output before");
    TempDir d;
    const std::string out = d.file("key.verity_key");
    if (old_output) testsupport::WriteFile(out, "old key");
    const auto before = testsupport::ListFolder(d.path());
    // 1024 bytes is the limit: the 1036-byte record cannot be written whole.
    RunResult r = RunProgram({"/bin/bash", "-c", "ulimit -f 1 && exec \"$0\" \"$@\"", KEYCONV_BIN,
                              Key("rsa1024"), out});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Could not write mincrypt key.\n"), std::string::npos) << r.output;
    // The system's error text for the failed write reaches the output through ErrorText.
    EXPECT_NE(r.output.find("File too large"), std::string::npos) << r.output;
    // The folder listing must be unchanged: no temporary file is left behind, and an old output is
    // neither removed nor cut short.
    EXPECT_EQ(testsupport::ListFolder(d.path()), before);
    if (old_output) {
      EXPECT_EQ(ReadFile(out), "old key");
    }
  }
}

TEST_F(KeyconvTest, OutputThatIsNotARegularFileIsRefusedUntouched) {
  // /dev/full is a character device. keyconv must refuse it with the "not a regular file" line,
  // and it must still be a character device afterwards.
  RunResult r = Keyconv(Key("rsa1024"), "/dev/full");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Error reading /dev/full\ncannot replace /dev/full: not a regular file\n"),
            std::string::npos)
      << r.output;
  struct stat st;
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(KeyconvTest, SixteenRunsAtOnceIntoOneOutput) {
  TempDir d;
  const std::string out = d.file("key.verity_key");
  // Sixteen keyconv processes write one output at the same time. All must succeed, the result must
  // equal the reference, and the folder must hold only the output. Each run's rename therefore
  // replaces the file whole and leaves no temporary.
  const auto results = testsupport::RunProgramsAtOnce(
      std::vector<std::vector<std::string>>(16, {KEYCONV_BIN, Key("rsa1024"), out}));
  for (const RunResult& r : results) EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(out), Reference("rsa1024"));
  EXPECT_EQ(testsupport::ListFolder(d.path()), std::vector<std::string>{"key.verity_key"});
}

// The record written over the key it is read from would lose the private
// key: refused under every name of the key, which keeps every byte.
TEST_F(KeyconvTest, AnOutputThatIsTheKeyIsRefused) {
  TempDir d;
  const std::string key = d.file("v.pem");
  testsupport::WriteFile(key, ReadFile(Key("rsa1024")));
  ASSERT_EQ(symlink(key.c_str(), d.file("soft").c_str()), 0);
  ASSERT_EQ(link(key.c_str(), d.file("hard").c_str()), 0);
  ASSERT_EQ(mkdir(d.file("sub").c_str(), 0700), 0);
  // All four names lead to the key: its path, a symlink, a hard link and a path through sub/..
  // back to it. FindNameClash must refuse each before the key is read, and the key must keep every
  // byte.
  for (const std::string& out : {key, d.file("soft"), d.file("hard"), d.file("sub/../v.pem")}) {
    SCOPED_TRACE(out);
    RunResult r = Keyconv(key, out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("the output [" + out + "] is the input [" + key + "]"), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile(key), ReadFile(Key("rsa1024")));
  }
}

// A FIFO or a device is no key file: refused at once, naming it (reading
// one would wait for a writer, or never end).
TEST_F(KeyconvTest, OnlyARegularFileIsReadAsTheKey) {
  TempDir d;
  ASSERT_EQ(mkfifo(d.file("fifo").c_str(), 0600), 0);
  // A FIFO would block waiting for a writer, and /dev/zero never ends. OpenInput refuses both with
  // a "not a regular file" line before read_key's open failure line.
  for (const std::string& key : {d.file("fifo"), std::string("/dev/zero")}) {
    SCOPED_TRACE(key);
    RunResult r = Keyconv(key, d.file("out"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(key + " is not a regular file\nFailed to open '" + key + "'"), std::string::npos)
        << r.output;
    EXPECT_FALSE(FileExists(d.file("out")));
  }
}

TEST_F(KeyconvTest, UsageGoesToTheErrorChannel) {
  RunResult r = RunProgram({KEYCONV_BIN, Key("rsa1024")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, std::string("Usage: ") + KEYCONV_BIN + " <PEM key> <mincrypt key>\n");
  // With stderr sent to /dev/null, a run with too few arguments prints nothing. The first check
  // shows that RunProgram's output carries stderr, so the usage line goes to stderr only.
  r = RunProgram({"/bin/bash", "-c", "\"$0\" \"$@\" 2>/dev/null", KEYCONV_BIN});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "");
}

}  // namespace
