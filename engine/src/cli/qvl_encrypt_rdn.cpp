// The engine's entry point: one command per run, chosen by the command word
// in argv[1]; its options follow as --name value pairs.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "command_table.h"
#include "exit_status.h"
#include "handlers.h"
#include "options.h"

int qvl_dispatch(int argc, char** argv, const QvlCommand* table, size_t count) {
  if (argc <= 1) return qvl_show_help(argc, argv);

  // Only the command word is looked at here: the parser sees two elements.
  std::vector<qvl::LongOption> words;
  for (size_t i = 0; i < count; ++i) words.push_back({table[i].word, false});
  qvl::LongOptParser parser(2, argv, 1);
  const char* unused = nullptr;
  int index = parser.next(words.data(), words.size(), &unused);
  if (index < 0) return qvl_show_help(argc, argv);

  int code = table[index].handler(argc, argv);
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
