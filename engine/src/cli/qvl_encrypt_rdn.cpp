// The engine's entry point: one command per run, chosen by the command word
// in argv[1]; its options follow as --name value pairs.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "command_table.h"
#include "log.h"
#include "exit_status.h"
#include "handlers.h"
#include "log.h"
#include "options.h"
#include "result_codes.h"

namespace {

// The first argument after the command word that names an existing file:
// what a failure message names when the failing step could not say.
const char* first_named_file(int argc, char** argv) {
  for (int i = qvl::kFirstOptionArgument; i < argc; ++i) {
    const char* a = argv[i];
    if (!a || a[0] == '-') continue;
    struct stat st;
    if (::stat(a, &st) == 0) return a;
  }
  return "";
}

// A handler that runs short of memory (or meets any other exception) ends
// as an ordinary failure: its objects are unwound, so the outputs and
// temporaries it owns are removed, and the process exits with a code.
int run_handler(const QvlCommand& command, int argc, char** argv) {
  const char* why = nullptr;
  std::string what;  // a copy: the exception is gone once its handler ends
  int code = 0;
  try {
    return command.handler(argc, argv);
  } catch (const std::bad_alloc&) {
    why = "not enough memory";  // no allocation on this path
    code = kRunOutOfMemory;
  } catch (const std::exception& e) {
    what = e.what();
    code = kRunInternalError;
  } catch (...) {
    why = "unexpected internal error";
    code = kRunInternalError;
  }
  std::fflush(stdout);
  qvl_fail_text("qvl log: error! [%s] %s: %s\n", first_named_file(argc, argv), command.word, why ? why : what.c_str());
  return code;
}

}  // namespace

int qvl_dispatch(int argc, char** argv, const QvlCommand* table, size_t count) {
  if (argc <= 1) return qvl_show_help(argc, argv);

  // Only the command word is looked at here: the parser sees two elements.
  std::vector<qvl::LongOption> words;
  for (size_t i = 0; i < count; ++i) words.push_back({table[i].word, false});
  qvl::LongOptParser parser(2, argv, 1);
  const char* unused = nullptr;
  int index = parser.next(words.data(), words.size(), &unused);
  if (index < 0) return qvl_show_help(argc, argv);

  qvl_fail_reset();
  int code = run_handler(table[index], argc, argv);
  // Every failure says why before its fail line; a step that could not
  // name its problem is named here by the file and the code.
  if (code != 0 && !qvl_fail_explained())
    qvl_fail_line(first_named_file(argc, argv), "%s failed with code %d", table[index].word, code);
  if (code != 0) {
    std::printf("%s %s fail[%d]!\n", argv[0] ? argv[0] : "qvl_encrypt_rdn", table[index].word, code);
  }
  return code;
}

int qvl_main(int argc, char** argv) {
  // Fill bytes, random prefixes and record tails are not secret; they come
  // from the C library's generator, seeded once per run.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  int code = qvl_dispatch(argc, argv, g_qvl_commands, kQvlCommandCount);
  std::fflush(stdout);
  return qvl_exit_status(code);
}
