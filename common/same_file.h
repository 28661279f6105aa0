// Refusing an output that would replace what the run reads. Names are
// compared as files, not as texts: a symbolic link, a hard link or another
// spelling of an input ("./a", "d/../a") is the input. An existing path is
// its device and inode (links followed); a path that does not exist yet is
// its folder's device and inode with its last name, so that two spellings
// of one new output are one output too.
#pragma once

#include <string>
#include <vector>

namespace ksio {

// True when both paths name the same file (or the same new file).
bool SameFile(const std::string& a, const std::string& b);

struct NameClash {
  std::string output;
  std::string other;  // the input, or the earlier output, it is the same file as
  bool with_input = false;
};

// The first output that is the same file as one of the inputs or as an
// earlier output; empty names are skipped. False when there is none.
bool FindNameClash(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                   NameClash* clash);

// The refusal for a clash, naming both files: "the output [o] is the input
// [i]" or "the output [o] is also the output [p]".
std::string NameClashText(const NameClash& clash);

}  // namespace ksio
