// The command table, the dispatcher, the option parser and the exit status.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "command_table.h"
#include "crypto_tools.h"
#include "exit_status.h"
#include "handlers.h"
#include "log.h"
#include "options.h"
#include "result_codes.h"
#include "test_tools.h"

using enginetest::Argv;
using enginetest::Engine;

namespace {

// The tests below use these positions: 12 is sha, 17 bl2enc, 19 bl2enc3, 29 bl30sig, 34 help.
const char* const kWords[kQvlCommandCount] = {
    "sigchk", "rsacheck", "rsagen", "keysig",  "keybnd",  "keysig3", "keybnd3", "binsig",  "bootsig",
    "bootsig3", "imgsig", "mksd",   "sha",     "upgsig",  "mkpsd",   "mkcusid", "bl2sig",  "bl2enc",
    "bl2sig3", "bl2enc3", "bl3enc", "bl3sig",  "bl3sig3", "bootmk",  "bootmk3", "efsgen",  "efsgen3",
    "bin2hex", "efsproc", "bl30sig", "bl30enc", "bl40sig", "bl40enc", "pxpproc", "help"};

TEST(CommandTable, HoldsTheThirtyFiveWordsInOrder) {
  for (size_t i = 0; i < kQvlCommandCount; ++i) EXPECT_STREQ(g_qvl_commands[i].word, kWords[i]) << i;
  EXPECT_EQ(g_qvl_commands[17].handler, g_qvl_commands[19].handler);  // bl2enc and bl2enc3 share one
  EXPECT_EQ(g_qvl_commands[34].handler, &qvl_show_help);
  EXPECT_EQ(g_qvl_commands[12].handler, &qvl_sha);
}

// A table with the real words whose handlers record which entry ran.
int g_ran = -1;
// Each instantiation is a separate function, so the handler pointer alone shows which table entry
// dispatch chose.
template <int I>
int Record(int, char**) {
  g_ran = I;
  return 0;
}
template <size_t... I>
std::vector<QvlCommand> RecordingTable(std::index_sequence<I...>) {
  // The pack expansion makes one entry per index, pairing each real word with Record of that same
  // index.
  return {QvlCommand{kWords[I], &Record<static_cast<int>(I)>}...};
}

TEST(Dispatch, MatchesExactWordsAndUniqueAbbreviations) {
  const std::vector<QvlCommand> table = RecordingTable(std::make_index_sequence<kQvlCommandCount>());
  // An exact word wins over a longer word it prefixes (keysig, not keysig3), and a prefix that
  // matches one word picks it (rsag gives rsagen). A prefix that matches several words (key, bl)
  // or none falls back to help. So does a word without two dashes or with "=value", and a word
  // that is not the first argument.
  struct Case {
    std::vector<std::string> args;
    int entry;  // -1: the help fallback runs
  } cases[] = {
      {{"--keysig"}, 3},          {{"--keysig3"}, 5},        {{"--keybnd", "--ukey", "x"}, 4},
      {{"--rsag"}, 2},            {{"--bl2enc3"}, 19},       {{"--bl30s"}, 29},
      {{"--he"}, 34},             {{"--key"}, -1},           {{"--bl"}, -1},
      {{"--nosuchword"}, -1},     {{"keysig"}, -1},          {{"-keysig"}, -1},
      {{"--keysig=1"}, -1},       {{"--"}, -1},              {{"mksd", "--mksd"}, -1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // Dispatch reads the command word from argv[1], so a program name goes first.
    args.insert(args.begin(), "prog");
    Argv argv(args);
    g_ran = -1;
    testing::internal::CaptureStdout();
    int code = qvl_dispatch(argv.argc(), argv.argv(), table.data(), table.size());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0) << args[1];
    EXPECT_EQ(g_ran, c.entry) << args[1];
    // The help text carries this banner, and it must appear exactly when no handler ran; either
    // way dispatch returns 0, as checked above.
    EXPECT_EQ(out.find("QUARVEL-SN4E-SN4F-SIG-module") != std::string::npos, c.entry < 0) << args[1];
  }
}

int Return77(int, char**) { return 77; }
// -0x4100 has a zero low byte, which the exit status must not turn into success.
int ReturnLowByteZero(int, char**) { return -0x4100; }

// qvl_failed prints the step's own explanation and returns the code, so dispatch treats this
// failure as explained.
int ExplainAndReturn5(int, char**) { return qvl_failed(5, "in.bin", "is no image"); }

// A failure that its step did not explain gets one line naming the file
// (the first argument that names one) and the code before the fail line; an
// explained one keeps its own line alone.
TEST(Dispatch, FailureLineNamesProgramWordAndCode) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.file("x"), "x");
  const QvlCommand table[] = {{"mksd", Return77}, {"sha", ReturnLowByteZero}, {"bootmk3", ExplainAndReturn5}};
  // The name in brackets comes from the --input value, the first argument that names a file.
  Argv argv{"./bin/qvl_encrypt_sn4e.exe", "--mksd", "--input", dir.file("x")};
  testing::internal::CaptureStdout();
  EXPECT_EQ(qvl_dispatch(argv.argc(), argv.argv(), table, 3), 77);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "qvl log: error! [" + dir.file("x") +
                                                        "] mksd failed with code 77\n"
                                                        "./bin/qvl_encrypt_sn4e.exe mksd fail[77]!\n");
  // No argument names a file here, so the line has no brackets.
  Argv argv2{"e", "--sha"};
  testing::internal::CaptureStdout();
  EXPECT_EQ(qvl_dispatch(argv2.argc(), argv2.argv(), table, 3), -0x4100);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "qvl log: error! sha failed with code -16640\ne sha fail[-16640]!\n");
  for (int run = 0; run < 2; ++run) {  // the second run is explained again, not by the first
    Argv argv3{"e", "--bootmk3"};
    testing::internal::CaptureStdout();
    EXPECT_EQ(qvl_dispatch(argv3.argc(), argv3.argv(), table, 3), 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "qvl log: error! [in.bin] is no image\ne bootmk3 fail[5]!\n");
  }
  // After explained runs, an unexplained failure still gets the generic line, so the explained
  // mark does not carry over from one dispatch to the next.
  Argv argv4{"e", "--mksd"};
  testing::internal::CaptureStdout();
  qvl_dispatch(argv4.argc(), argv4.argv(), table, 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "qvl log: error! mksd failed with code 77\ne mksd fail[77]!\n");
}

int ThrowBadAlloc(int, char**) { throw std::bad_alloc(); }
int ThrowLengthError(int, char**) { throw std::length_error("vector too long"); }

TEST(Dispatch, ExceptionsBecomeOrdinaryFailuresWithAMessage) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.file("in.bin"), "x");
  const QvlCommand table[] = {{"bl3sig", ThrowBadAlloc}, {"bootsig", ThrowLengthError}};
  struct Case {
    const char* word;
    int code;
    std::string line;
  } cases[] = {
      {"--bl3sig", kRunOutOfMemory, "qvl log: error! [" + dir.file("in.bin") + "] bl3sig: not enough memory\n"},
      {"--bootsig", kRunInternalError, "qvl log: error! [" + dir.file("in.bin") + "] bootsig: vector too long\n"},
  };
  for (const Case& c : cases) {
    Argv argv{"e", c.word, "--input", dir.file("in.bin")};
    testing::internal::CaptureStdout();
    EXPECT_EQ(qvl_dispatch(argv.argc(), argv.argv(), table, 2), c.code);
    // c.word + 2 skips the two leading dashes, because the fail line names the bare word.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              c.line + "e " + std::string(c.word + 2) + " fail[" + std::to_string(c.code) + "]!\n");
    EXPECT_NE(qvl_exit_status(c.code), 0);
  }
}

// The real program short of memory: bl3sig holds its input and the package
// body at once. Under an address-space limit that allows the first but not
// the second it fails with its line and code, not by abort, and leaves no
// output. (Sanitizer builds reserve their shadow memory beyond any such limit.)
TEST(Engine, ShortOfMemoryIsAnOrdinaryFailure) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit and a sanitizer's shadow memory do not mix";
#else
  testsupport::TempDir dir;
  const std::string big = dir.file("big.bin");
  testsupport::WriteFile(big, "");
  // 160 << 20 bytes is 160 MiB.
  ASSERT_EQ(::truncate(big.c_str(), 160 << 20), 0);  // sparse: no disk, zeros when read
  // ulimit -v counts KiB, so 307200 is 300 MiB: room for the 160 MiB input but not for the input
  // plus the package body. exec keeps the limit on the engine itself, with $0 set to ENGINE_BIN
  // and $@ to its arguments.
  auto r = testsupport::RunProgram({"/bin/sh", "-c", "ulimit -v 307200 && exec \"$0\" \"$@\"", ENGINE_BIN, "--bl3sig",
                                    "--input", big, "--output", dir.file("big.out")});
  EXPECT_EQ(r.status, kRunOutOfMemory) << r.output;
  EXPECT_NE(r.output.find("qvl log: error! [" + big + "] bl3sig: not enough memory\n"), std::string::npos) << r.output;
  // Only the input is left, so the failed run created no output file.
  EXPECT_EQ(enginetest::ListDir(dir.path()), std::vector<std::string>{"big.bin"});
#endif
}

TEST(ExitStatus, FailureNeverMapsToZero) {
  // The status is the code's low byte (-1 gives 255, -99 gives 157, -0x4080 gives 0x80). A nonzero
  // code whose low byte is zero (-0x4100, 256, -256, 0x7FFFFF00) gives 1 instead, so a failure
  // never exits 0.
  const std::pair<int, int> cases[] = {{0, 0},       {1, 1},     {77, 77},  {-1, 255},   {-99, 157},
                                       {-0x4100, 1}, {256, 1},   {-256, 1}, {-0x4080, 0x80}, {0x7FFFFF00, 1}};
  for (auto [code, status] : cases) EXPECT_EQ(qvl_exit_status(code), status) << code;
}

TEST(Engine, EveryWordRunsItsOwnHandler) {
  // Bare words fail their own option checks; none is a placeholder, and
  // every failure says why on a line of its own before the fail line.
  for (size_t i = 0; i < kQvlCommandCount; ++i) {
    auto r = Engine({"--" + std::string(kWords[i])});
    EXPECT_EQ(r.output.find("not built"), std::string::npos) << kWords[i] << ": " << r.output;
    // A word that succeeds bare has nothing to explain; only failures are checked.
    if (r.status == 0) continue;
    const size_t fail = r.output.find(" fail[");
    ASSERT_NE(fail, std::string::npos) << kWords[i] << ": " << r.output;
    // rfind from the fail position finds a log line somewhere before the fail line.
    EXPECT_NE(r.output.rfind("qvl log", fail), std::string::npos) << kWords[i] << ": " << r.output;
  }
}

// The help texts as an operator sees them.
const char kBanner[] = "\n\tQUARVEL-SN4E-SN4F-SIG-module : Ver-0.07 Built on ";
const char kKeybndEntry[] =
    " --keybnd --ukey file --rootkeymax file [--aeskey file] --output file\n"
    "\t\tukey       : user RSA key to be used for secure boot\n"
    "\t\trootkeymax : signatured keymax for secure boot\n"
    "\t\taeskey     : AES key to be used for secure boot\n"
    "\t\toutput     : keys package for secure boot\n";

TEST(Help, NoArgumentsPrintsBannerAndAllSixEntries) {
  auto r = Engine({});
  EXPECT_EQ(r.status, 0);
  // rfind at position 0 can only match at the very start, so the output must begin with the
  // banner.
  ASSERT_EQ(r.output.rfind(kBanner, 0), 0u) << r.output;
  size_t pos = 0;
  for (const char* w : {"--rsagen --keylen", "--keysig --rkey1", "--keybnd --ukey", "--bootsig --input",
                        "--imgsig --input", "--binsig --input"}) {
    // Each search starts just past the previous hit, so the six entries must appear in this order.
    size_t at = r.output.find(std::string("\n\t") + ENGINE_BIN + " " + w, pos);
    ASSERT_NE(at, std::string::npos) << w;
    pos = at + 1;
  }
  // The keybnd entry is followed directly by the bootsig entry, with no blank line between entries
  // in the full listing.
  EXPECT_NE(r.output.find(std::string("\n\t") + ENGINE_BIN + kKeybndEntry + "\n\t" + ENGINE_BIN + " --bootsig"),
            std::string::npos);
  // The space before the newline is part of the expected text.
  EXPECT_NE(r.output.find("--bootsig --input file --qvluserkey file --output file \n"), std::string::npos);
  const std::string tail = "\t\toutput\t   : signatured and encrypted binary file\n";
  // The output must end with this line, so nothing follows the last entry.
  EXPECT_EQ(r.output.substr(r.output.size() - tail.size()), tail);
}

TEST(Help, OneSelectedEntryEndsWithTheExtraNewline) {
  // One entry is selected after --help, after an unknown word with an abbreviation (--keyb), and
  // after a stray first argument.
  for (std::vector<std::string> args : {std::vector<std::string>{"--help", "--keybnd"},
                                        std::vector<std::string>{"--nosuch", "--keyb"},
                                        std::vector<std::string>{"stray", "--keybnd"}}) {
    auto r = Engine(args);
    EXPECT_EQ(r.status, 0);
    size_t at = r.output.find("\n\t" + std::string(ENGINE_BIN) + kKeybndEntry + "\n");
    ASSERT_NE(at, std::string::npos) << r.output;
    // The length is 2 for the newline and tab, plus the program path, the entry, and one extra
    // newline. Equality means the entry comes last, with exactly one newline after it.
    EXPECT_EQ(at + std::strlen(ENGINE_BIN) + 2 + std::strlen(kKeybndEntry) + 1, r.output.size());
    EXPECT_EQ(r.output.find("--rsagen"), std::string::npos);
  }
}

TEST(Log, U8PrintfBreaksAfterEverySixteenthByte) {
  unsigned char bytes[17];
  // i*17 gives 00 to FF for i from 0 to 15; 16*17 = 272 wraps to 0x10 in an unsigned char.
  for (int i = 0; i < 17; ++i) bytes[i] = static_cast<unsigned char>(i * 17);
  testing::internal::CaptureStdout();
  EXPECT_EQ(qvl_u8_printf(bytes, 17), 17);
  // Each byte prints as two uppercase hex digits and a space. The sixteenth byte gets a newline in
  // place of the space, and the return value is the number of bytes.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF\n10 ");
}

// The option parser keeps the rules every handler relies on.
TEST(Options, ParsesLikeTheCommandLineDescribes) {
  // The cases show these rules. A value follows after a space or "=", the last repeat wins, and a
  // unique prefix is enough. The next argument is taken as the value even if it starts with
  // dashes. Unknown long options and short options are reported without stopping, and so is a
  // value missing at the end. "--" ends parsing, a value is split only at its first "=", and stray
  // words and a lone dash are skipped.
  struct Case {
    std::vector<std::string> args;  // after the command word
    std::string input, output, size;
    std::string diagnostic;         // expected on stderr, "" for none
  } cases[] = {
      {{"--input", "a", "--output", "b"}, "a", "b", "", ""},
      {{"--input=a.bin", "--size=16"}, "a.bin", "", "16", ""},
      {{"--input", "a", "--input", "b"}, "b", "", "", ""},
      {{"--inp", "a", "--o", "b", "--si", "3"}, "a", "b", "3", ""},
      {{"--input", "--output", "X"}, "--output", "", "", ""},
      {{"--input", "a", "--bogus", "1", "--size", "3"}, "a", "", "3", "unrecognized option '--bogus'"},
      {{"stray", "--size", "3", "more"}, "", "", "3", ""},
      {{"-s", "3", "--output", "o"}, "", "o", "", "invalid option"},
      {{"--output", "o", "--input"}, "", "o", "", "requires an argument"},
      {{"--input="}, "", "", "", ""},
      {{"--", "--input", "a"}, "", "", "", ""},
      {{"--inp=a", "--out=b=c"}, "a", "b=c", "", ""},
      {{"-ab", "--size", "3"}, "", "", "3", "invalid option"},  // a cluster of unknown short options
      {{"-", "--size", "3"}, "", "", "3", ""},  // a lone dash is no option
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The command word sits in argv[1] and draws no diagnostic, though it is none of the option
    // names.
    args.insert(args.begin(), {"prog", "--bin2hex"});
    Argv argv(args);
    // A copy of the pointers before parsing, to check that parse leaves argv in its order.
    std::vector<char*> before(argv.argv(), argv.argv() + argv.argc());
    qvl::CommandOptions opts{"input", "output", "size"};
    testing::internal::CaptureStderr();
    opts.parse(argv.argc(), argv.argv());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(opts["input"], c.input) << args[2];
    EXPECT_EQ(opts["output"], c.output) << args[2];
    EXPECT_EQ(opts["size"], c.size) << args[2];
    if (c.diagnostic.empty()) EXPECT_EQ(err, "") << args[2];
    else EXPECT_NE(err.find(c.diagnostic), std::string::npos) << err;
    EXPECT_EQ(std::vector<char*>(argv.argv(), argv.argv() + argv.argc()), before) << "argv was rearranged";
  }
}

TEST(Options, AmbiguousAbbreviationChangesNoSlotAndHandOverParsesAgain) {
  // --rkey prefixes all four rkey names, so it is ambiguous and sets nothing, and "r" is then a
  // stray word.
  Argv argv{"prog", "--keysig", "--rkey", "r", "--rkey2", "two", "--sk", "s"};
  qvl::CommandOptions opts{"rkey1", "rkey2", "rkey3", "rkey4", "ukey1", "skey"};
  testing::internal::CaptureStderr();
  opts.parse(argv.argc(), argv.argv());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ambiguous"), std::string::npos);
  EXPECT_EQ(opts["rkey1"], "");
  EXPECT_EQ(opts["rkey2"], "two");
  EXPECT_EQ(opts["skey"], "s");
  // Here --rkey prefixes only rkey2 and sets it to "r", then the later "--rkey2 two" overrides it.
  // The same argv parses fully a second time, so each parse starts its scan afresh.
  qvl::CommandOptions second{"skey", "rkey2"};  // a second handler reads the same arguments
  testing::internal::CaptureStderr();
  second.parse(argv.argc(), argv.argv());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(second["skey"], "s");
  EXPECT_EQ(second["rkey2"], "two");
  // Asking for a name that was never declared throws rather than returning an empty value.
  EXPECT_THROW(second["nosuch"], std::logic_error);
}

TEST(Options, BoundFieldsGetGivenOptionsAndKeepTheirDefaults) {
  // --out is a unique prefix of output.
  Argv argv{"prog", "--bl3sig", "--out", "o.sig", "--level", "v3", "--input", "a", "--input", "b"};
  struct {
    std::string input, output, type = "bl33";
  } o;
  // A name can bind a field that receives its value. With nullptr the value is kept only in the
  // parser and read through operator[].
  qvl::CommandOptions opts{{"input", &o.input}, {"output", &o.output}, {"type", &o.type}, {"level", nullptr}};
  testing::internal::CaptureStderr();
  opts.parse(argv.argc(), argv.argv());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // an option bound to no field is still accepted
  EXPECT_EQ(o.input, "b");  // the last of a repeated option
  EXPECT_EQ(o.output, "o.sig");
  EXPECT_EQ(o.type, "bl33");  // not given: the field's own value
  EXPECT_EQ(opts["level"], "v3");
}

TEST(Options, DecimalNumbers) {
  long v = 0;
  EXPECT_TRUE(qvl::parse_decimal("2048", &v));
  EXPECT_EQ(v, 2048);
  EXPECT_TRUE(qvl::parse_decimal("-3", &v));
  EXPECT_EQ(v, -3);
  // Rejects empty text, trailing characters, a hex prefix, a lone sign, and values too large for a
  // long.
  for (const char* bad : {"", "x", "12x", "0x10", "-", "99999999999999999999999"}) {
    EXPECT_FALSE(qvl::parse_decimal(bad, &v)) << bad;
  }
}

}  // namespace
