#include "file_io.h"

#include <sys/stat.h>

#include "input_file.h"
#include "log.h"

namespace qvl {

namespace {

// A missing file is each command's own message to give (most name the
// option as well); a file that is there and is refused is said here.
void report(const std::string& path, const std::string& error) {
  struct stat st;
  if (!path.empty() && stat(path.c_str(), &st) == 0) qvl_fail_text("qvl log : %s\n", error.c_str());
}

}  // namespace

bool input_stat(const std::string& path, struct stat* st) {
  if (path.empty() || stat(path.c_str(), st) != 0) return false;
  if (S_ISREG(st->st_mode)) return true;
  qvl_fail_text("qvl log : %s is %s\n", path.c_str(), S_ISDIR(st->st_mode) ? "a folder, not a regular file" : "not a regular file");
  return false;
}

FILE* open_input(const std::string& path) {
  std::string error;
  FILE* f = ksio::OpenInput(path, &error);
  if (!f) report(path, error);
  return f;
}

bool read_whole_file(const std::string& path, std::vector<unsigned char>* data, size_t fixed_size) {
  std::string error;
  if (ksio::ReadInput(path, data, fixed_size == 0 ? 0 : fixed_size + 1, &error)) return true;
  report(path, error);
  return false;
}

}  // namespace qvl
