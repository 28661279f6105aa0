/*
 * KeyOf turns a path into a key: the device and inode from stat when the path exists, otherwise
 * its folder's device and inode plus its last name. SameFile compares two keys, or two equal
 * texts. FindNameClash runs SameFile over each output, first against every input and then against
 * every earlier output, and NameClashText words the first clash found.
 */
#include "same_file.h"

#include <sys/stat.h>

namespace ksio {

namespace {

struct FileKey {
  bool valid = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;  // the last name of a path that does not exist yet

  bool operator==(const FileKey& o) const {
    // Both keys must be valid, so a key whose path and folder are both missing equals no key, not
    // even itself.
    return valid && o.valid && dev == o.dev && ino == o.ino && name == o.name;
  }
};

FileKey KeyOf(const std::string& path) {
  FileKey k;
  if (path.empty()) return k;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    k.valid = true;
    k.dev = st.st_dev;
    k.ino = st.st_ino;
    return k;
  }
  // A new file: its folder and its name in it. A path that ends in "/",
  // "." or ".." names no new file.
  const size_t slash = path.find_last_of('/');
  // "k.aes" gives folder "." and name "k.aes", and "/k" gives folder "/". "d/sub/../k" gives
  // folder "d/sub/..", whose stat lands on d, so it matches "d/k".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  k.name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (k.name.empty() || k.name == "." || k.name == "..") return k;
  if (stat(folder.c_str(), &st) != 0) return k;
  k.valid = true;
  k.dev = st.st_dev;
  k.ino = st.st_ino;
  return k;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  // Equal texts match without any stat, even when neither path nor folder exists.
  return a == b || KeyOf(a) == KeyOf(b);
}

bool FindNameClash(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                   NameClash* clash) {
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i].empty()) continue;
    for (const std::string& in : inputs) {
      if (SameFile(outputs[i], in)) {
        *clash = {outputs[i], in, true};
        return true;
      }
    }
    // Only earlier outputs are checked, so each pair is compared once and the later output is the
    // one reported.
    for (size_t j = 0; j < i; ++j) {
      if (SameFile(outputs[i], outputs[j])) {
        *clash = {outputs[i], outputs[j], false};
        return true;
      }
    }
  }
  return false;
}

std::string NameClashText(const NameClash& clash) {
  return "the output [" + clash.output + "] is " + (clash.with_input ? "the input [" : "also the output [") +
         clash.other + "]";
}

}  // namespace ksio
