#include "file_io.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <new>

namespace qvl {

bool read_whole_file(const std::string& path, std::vector<unsigned char>* data) {
  data->clear();
  std::unique_ptr<FILE, int (*)(FILE*)> f(path.empty() ? nullptr : std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) return false;
  try {
    // A regular file is read into room of its size at once; anything else
    // (a pipe) grows as it is read.
    struct stat st;
    if (fstat(fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode)) data->reserve(static_cast<size_t>(st.st_size));
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) data->insert(data->end(), buf, buf + n);
  } catch (const std::bad_alloc&) {
    data->clear();
    return false;
  }
  return !std::ferror(f.get());
}

}  // namespace qvl
