/*
 * Reads a file into the byte vector in 64 KiB chunks, clearing the vector first.
 */
#include "file_io.h"

#include <cstdio>

namespace qvl {

bool read_whole_file(const std::string& path, std::vector<unsigned char>* data) {
  data->clear();
  FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data->insert(data->end(), buf, buf + n);
  // A read error returns false, but the bytes read before it stay in data.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace qvl
