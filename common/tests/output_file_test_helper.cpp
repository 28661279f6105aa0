// A writer for the tests of the output helper that must run in a process of
// its own: one that is ended by a signal half-way, one under a file-size
// limit, and many that commit a group of outputs at once.
//
//   hold <target> <scratch-beside>  half an output and a scratch folder,
//                                   "ready" on stdout, then waits for a signal
//   write <target> <bytes>          writes and commits; 0, or 1 with the error
//   group <text> <target>...        each target gets <text>, committed together
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "output_file.h"
#include "scratch_folder.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  if (mode == "hold" && argc == 4) {
    ksout::OutputFile out;
    if (!out.Open(argv[2]) || !out.Write("partial", 7) || fflush(out.file()) != 0) return 1;
    ksout::ScratchFolder scratch(argv[3], "scratch");
    FILE* part = scratch.ok() ? fopen(scratch.file("part.bin").c_str(), "wb") : nullptr;
    if (!part) return 1;
    fputs("part", part);
    fclose(part);
    printf("ready\n");
    fflush(stdout);
    for (;;) pause();
  }
  if (mode == "write" && argc == 4) {
    const std::vector<char> data(strtoul(argv[3], nullptr, 10), 'x');
    ksout::OutputFile out;
    if (out.Open(argv[2]) && out.Write(data.data(), data.size()) && out.Commit()) return 0;
    printf("%s\n", out.ErrorText().c_str());
    return 1;
  }
  if (mode == "group") {
    std::vector<ksout::OutputFile> files(static_cast<size_t>(argc - 3));
    std::vector<ksout::OutputFile*> group;
    for (int i = 3; i < argc; ++i) {
      ksout::OutputFile& f = files[static_cast<size_t>(i - 3)];
      if (!f.Open(argv[i]) || !f.Write(argv[2], strlen(argv[2]))) return 1;
      group.push_back(&f);
    }
    return ksout::CommitAll(group) ? 0 : 1;
  }
  return 2;
}
