// help: the usage of the six commands an operator runs by hand.
#include <cstdio>

#include "handlers.h"
#include "options.h"

namespace {

// One help topic: the word after "--" that selects it, the usage line printed after the program
// name, and its tab-indented option lines, each ending in a newline.
struct HelpEntry {
  const char* word;
  const char* usage;
  const char* detail;
};

const HelpEntry kHelp[] = {
    {"rsagen", "--rsagen --keylen len --exp exp --ned rkey --nex puk --nxd prk --txt tkey --aes akey",
     "\t\tkeylen        : RSA key length:1024,2048,4096\n"
     "\t\texp           : Exponent of RSA:3,0x10001,0x1374B\n"
     "\t\tned           : RSA key file name\n"
     "\t\tnex           : RSA PUK file name\n"
     "\t\tnxd           : RSA PRVK file name\n"
     "\t\ttxt           : RSA key file with text format\n"
     "\t\taes           : AES key file without IV,RD series used only\n"
     "\t\toutput        : signatured keymax\n"},
    {"keysig",
     "--keysig --rkey1 rsakey [--rkey2 ..][--rkey3 ..][--rkey4 ..] --ukey1 rsakey --skey rsakey --output sig-rsa-key",
     "\t\trkey1[2,3,4]  : root RSA public key for create keymax\n"
     "\t\tukey1         : user RSA public key for create keymax\n"
     "\t\tskey          : root RSA private key for signature keymax\n"
     "\t\toutput        : signatured keymax\n"},
    {"keybnd", "--keybnd --ukey file --rootkeymax file [--aeskey file] --output file",
     "\t\tukey       : user RSA key to be used for secure boot\n"
     "\t\trootkeymax : signatured keymax for secure boot\n"
     "\t\taeskey     : AES key to be used for secure boot\n"
     "\t\toutput     : keys package for secure boot\n"},
    {"bootsig", "--bootsig --input file --qvluserkey file --output file ",
     "\t\tinput       : uboot image to be processed for normal or secure boot\n"
     "\t\tqvluserkey  : quarvel key package for secure boot\n"
     "\t\toutput      : signatured and encrypted uboot image\n"},
    {"imgsig", "--imgsig --input file --qvluserkey file --output file",
     "\t\tinput      : image to be processed for secure boot\n"
     "\t\tqvluserkey : quarvel key package for secure boot\n"
     "\t\toutput     : signatured and encrypted kernel image\n"},
    {"binsig", "--binsig --input file --qvluserkey file --output file",
     "\t\tinput\t   : binary file to be processed for secure boot\n"
     "\t\tqvluserkey : quarvel key package for secure boot\n"
     "\t\toutput\t   : signatured and encrypted binary file\n"},
};
// Six entries; the same count sizes the option table built from the topic words below.
constexpr int kHelpCount = sizeof kHelp / sizeof kHelp[0];

}  // namespace

int qvl_show_help(int argc, char** argv) {
  int selected = -1;
  // argv[1] is the word "help", so a topic can only come from argv[2] on; without one, every entry
  // is printed.
  if (argc > 2) {
    qvl::LongOption words[kHelpCount];
    // Each topic word becomes a long option without a value, so "--keyb" selects keybnd as a
    // unique abbreviation, while "--key" matches both keysig and keybnd and is reported as
    // ambiguous.
    for (int i = 0; i < kHelpCount; ++i) words[i] = {kHelp[i].word, false};
    qvl::LongOptParser parser(argc, argv, qvl::kFirstOptionArgument);
    const char* unused = nullptr;
    // Only the first option found counts; an unknown or ambiguous word (kUnknown) or no option at
    // all (kEnd) is negative and leaves the full list.
    int index = parser.next(words, kHelpCount, &unused);
    if (index >= 0) selected = index;
  }
  // Fallback name for the usage lines when the argument vector has no program name.
  const char* program = argc > 0 && argv && argv[0] ? argv[0] : "qvl_encrypt_rdn";
  // The banner is printed in both cases, with the date and time of compilation.
  std::printf("\n\t%s Built on %s %s\n", "QUARVEL-SN4E-SN4F-SIG-module : Ver-0.07", __DATE__, __TIME__);
  if (selected >= 0) {
    std::printf("\n\t%s %s\n%s\n", program, kHelp[selected].usage, kHelp[selected].detail);
  } else {
    for (const HelpEntry& e : kHelp) std::printf("\n\t%s %s\n%s", program, e.usage, e.detail);
  }
  // Help always returns 0, so the dispatcher prints no fail line after it.
  return 0;
}
