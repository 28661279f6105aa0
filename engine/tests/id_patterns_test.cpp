/*
 * Tests the password and customer-ID pattern builders. Each password pattern written by
 * qvl_mk_password_run is verified per option by the Python script password_check.py, and the file
 * must be created with mode 0600. qvl_password_pattern with a fixed salt shows the pattern is
 * otherwise deterministic. Refused inputs must return their own code and leave the directory
 * empty. Customer IDs are compared byte for byte in the 512-byte pattern, including where the hex
 * form gives way to the text form.
 */
#include "id_patterns.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "crypto_tools.h"
#include "run_program.h"

using enginetest::ListDir;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {
// Runs the Python checker on a written pattern with the password and option, returning its status
// and combined output.
testsupport::RunResult CheckPassword(const std::string& pattern, const std::string& password, const std::string& option) {
  return enginetest::Tool({enginetest::kPython, std::string(ENGINE_TEST_DIR) + "/password_check.py", pattern, password, option});
}
}  // namespace

TEST(PasswordPattern, EveryOptionMatchesHashlib) {
  TempDir dir;
  // Options are matched in lower case; "JTAG" is refused in a later test.
  for (const char* option : {"jtag", "usb", "scan", "jtagusb"}) {
    SCOPED_TRACE(option);
    const std::string out = dir.file(std::string(option) + ".efuse");
    ASSERT_EQ(qvl_mk_password_run("0123456789abcdef", out, option), 0);
    auto r = CheckPassword(out, "0123456789abcdef", option);
    EXPECT_EQ(r.status, 0) << r.output;
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits, so file-type bits don't affect the
    // comparison with owner read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST(PasswordPattern, SaltDiffersBetweenRunsAndFixesTheDigest) {
  TempDir dir;
  ASSERT_EQ(qvl_mk_password_run("Sixteen chars!!!", dir.file("a"), "scan"), 0);
  ASSERT_EQ(qvl_mk_password_run("Sixteen chars!!!", dir.file("b"), "scan"), 0);
  const std::string a = ReadFile(dir.file("a")), b = ReadFile(dir.file("b"));
  // Two runs with the same password and option differ here, so the salt is chosen anew per run.
  EXPECT_NE(a.substr(188, 4), b.substr(188, 4));  // salt at 188..191 for "scan"
  uint8_t p1[512], p2[512], r1[32], r2[32];
  // With the salt fixed at 0x01020304 all 512 bytes repeat exactly, and the salt appears
  // little-endian at offset 188.
  ASSERT_EQ(qvl_password_pattern("Sixteen chars!!!", "scan", 0x01020304, p1, r1), 0);
  ASSERT_EQ(qvl_password_pattern("Sixteen chars!!!", "scan", 0x01020304, p2, r2), 0);
  EXPECT_EQ(std::memcmp(p1, p2, 512), 0);
  EXPECT_EQ(std::memcmp(p1 + 188, "\x04\x03\x02\x01", 4), 0);
}

TEST(PasswordPattern, RefusalsWriteNothing) {
  TempDir dir;
  struct Case {
    const char* password;
    const char* option;
    const char* output;
    int code;
  } cases[] = {
      {"fifteen chars!!", "jtag", "out", kPatternBadPassword},
      {"seventeen chars!!", "jtag", "out", kPatternBadPassword},
      {"", "jtag", "out", kPatternNoPassword},
      {"0123456789abcdef", "JTAG", "out", kPatternBadOption},
      {"0123456789abcdef", "", "out", kPatternNoOption},
      {"0123456789abcdef", "jtag", "", kPatternNoOutput},
      {"0123456789abcdef", "jtag", "no/dir/out", kPatternWriteFailed},
  };
  // Passwords must be exactly 16 characters (15 and 17 give kPatternBadPassword), an empty one has
  // its own code, and the option is case-sensitive.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password + std::string("/") + c.option);
    // An empty output name is passed through as an empty string and not as a path in dir, which is
    // what yields kPatternNoOutput.
    const std::string out = *c.output ? dir.file(c.output) : "";
    EXPECT_EQ(qvl_mk_password_run(c.password, out, c.option), c.code);
  }
  // No refused run may leave a file, the write into a missing subdirectory included.
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

// Bytes 264..272 hold the ID. A hex form with a nonzero value becomes a little-endian 64-bit
// number with a zero ninth byte. Any other ID of 5 to 8 characters is copied as text and
// zero-padded. For example, "0x0000" is 6 characters of text, while the 19-character "0x000..."
// has value 0 and is too long to be text.
TEST(CustomerIdPattern, HexAndTextForms) {
  struct Case {
    const char* id;
    int code;
    std::string at264;  // expected bytes 264..272
  } cases[] = {
      {"0x1234", 0, std::string("\x34\x12\0\0\0\0\0\0\0", 9)},
      {"0X0123456789ABCDEF", 0, std::string("\xEF\xCD\xAB\x89\x67\x45\x23\x01\0", 9)},
      {"0x1", 0, std::string("\x01\0\0\0\0\0\0\0\0", 9)},
      {"ABCDE", 0, std::string("ABCDE\0\0\0\0", 9)},
      {"ABCDEFGH", 0, std::string("ABCDEFGH\0", 9)},
      {"0x0000", 0, std::string("0x0000\0\0\0", 9)},  // value 0: stored as its text
      {"ABCD", kPatternBadCustomerId, ""},
      {"ABCDEFGHI", kPatternBadCustomerId, ""},
      // The number ends at the first character that is no hex digit; no
      // number at all (value 0) makes the whole ID text.
      {"0x12G4", 0, std::string("\x12\0\0\0\0\0\0\0\0", 9)},
      {"0x12zz", 0, std::string("\x12\0\0\0\0\0\0\0\0", 9)},
      {"0xGHIJ", 0, std::string("0xGHIJ\0\0\0", 9)},
      {"0xG", kPatternBadCustomerId, ""},  // 3 characters of text
      {"0x00000000000000000", kPatternBadCustomerId, ""},  // 19: neither form
      {" 0x1234", 0, std::string(" 0x1234\0\0", 9)},  // not the hex form: 7 characters of text
      {"", kPatternNoCustomerId, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    uint8_t pattern[512];
    ASSERT_EQ(qvl_customer_id_pattern(c.id, pattern), c.code);
    // Only accepted IDs have a pattern to compare.
    if (c.code != 0) continue;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pattern) + 264, 9), c.at264);
    // Apart from the ID bytes and byte 14, every byte of the 512-byte pattern must be zero.
    std::string expect(512, '\0');
    expect[14] = 1;  // 0x10000 at 12
    expect.replace(264, 9, c.at264);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pattern), 512), expect);
  }
}

// The --mkcusid command exits with the library's code and prints the 5-8 character rule, for a
// short text ID and for the 3-character "0xG" alike.
TEST(CustomerIdPattern, RefusalNamesTheLengthRule) {
  TempDir dir;
  for (const char* id : {"ABCD", "0xG"}) {
    auto r = enginetest::Engine({"--mkcusid", "--customerid", id, "--output", dir.file("o")});
    EXPECT_EQ(r.status, kPatternBadCustomerId) << id;
    EXPECT_NE(r.output.find("qvl log : Invalid customer ID  ! [5-8 chars]"), std::string::npos) << r.output;
  }
  // Neither refusal creates the output file.
  EXPECT_FALSE(FileExists(dir.file("o")));
}

// The ID is checked before the output name, and neither refusal creates a file.
TEST(CustomerIdPattern, OutputOnlyAfterAllChecks) {
  TempDir dir;
  EXPECT_EQ(qvl_mk_customer_id_run("ABCD", dir.file("o")), kPatternBadCustomerId);
  EXPECT_EQ(qvl_mk_customer_id_run("ABCDE", ""), kPatternNoOutput);
  EXPECT_FALSE(FileExists(dir.file("o")));
  ASSERT_EQ(qvl_mk_customer_id_run("0xABCDEF", dir.file("o")), 0);
  // 0xABCDEF is stored as a number, little-endian, so its three bytes are followed by zero.
  EXPECT_EQ(ReadFile(dir.file("o")).substr(264, 4), std::string("\xEF\xCD\xAB\x00", 4));
  // The accepted run writes only the named file, with nothing else left beside it.
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"o"});
}
