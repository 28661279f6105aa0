#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace ksio {

namespace {

std::string CannotOpen(const std::string& path, int error) {
  return "cannot open " + path + ": " + std::strerror(error);
}

}  // namespace

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

FILE* OpenInput(const std::string& path, std::string* error) {
  if (path.empty()) {
    *error = "no input file named";
    return nullptr;
  }
  // O_NONBLOCK: opening a FIFO with no writer must not wait for one. It is
  // taken off again for the reads of the regular file.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = CannotOpen(path, errno);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *error = CannotOpen(path, errno);
    close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    *error = path + (S_ISDIR(st.st_mode) ? " is a folder, not a regular file" : " is not a regular file");
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    *error = CannotOpen(path, errno);
    close(fd);
  }
  return f;
}

bool ReadInput(const std::string& path, std::vector<unsigned char>* data, size_t limit, std::string* error) {
  data->clear();
  std::unique_ptr<FILE, int (*)(FILE*)> f(OpenInput(path, error), std::fclose);
  if (!f) return false;
  struct stat st;
  size_t want = limit;
  if (fstat(fileno(f.get()), &st) == 0) {
    // Room for the size it has now; a file that grows while it is read is
    // read to its end all the same (up to the limit).
    const size_t now = static_cast<size_t>(st.st_size);
    if (limit == 0 || now < limit) want = now;
  }
  try {
    data->reserve(want);
    unsigned char buf[65536];
    for (;;) {
      size_t ask = sizeof buf;
      if (limit != 0) {
        if (data->size() >= limit) break;
        if (limit - data->size() < ask) ask = limit - data->size();
      }
      const size_t n = std::fread(buf, 1, ask, f.get());
      if (n == 0) break;
      data->insert(data->end(), buf, buf + n);
    }
  } catch (const std::bad_alloc&) {
    data->clear();
    *error = "not enough memory to read " + path;
    return false;
  }
  if (std::ferror(f.get())) {
    *error = "cannot read " + path + ": " + std::strerror(errno ? errno : EIO);
    data->clear();
    return false;
  }
  return true;
}

}  // namespace ksio
