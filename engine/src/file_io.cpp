#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvl {

bool read_whole_file(const std::string& path, std::vector<unsigned char>* data) {
  data->clear();
  FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data->insert(data->end(), buf, buf + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

OutputFile::OutputFile(const std::string& path, const char* mode, bool secret) : path_(path) {
  if (path.empty()) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, secret ? 0600 : 0666);
  if (fd < 0) return;
  if (secret && ::fchmod(fd, 0600) != 0) {  // an older file of that name may be wider
    ::close(fd);
    ::unlink(path.c_str());
    return;
  }
  file_ = ::fdopen(fd, mode);
  if (!file_) {
    ::close(fd);
    ::unlink(path.c_str());
    return;
  }
  opened_ = true;
}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
  if (opened_ && !committed_) ::unlink(path_.c_str());
}

bool OutputFile::write(const void* data, size_t len) {
  return file_ && (len == 0 || std::fwrite(data, 1, len, file_) == len);
}

bool OutputFile::commit() {
  if (!file_) return false;
  bool ok = !std::ferror(file_);
  ok = (std::fclose(file_) == 0) && ok;
  file_ = nullptr;
  committed_ = ok;
  return ok;
}

}  // namespace qvl
