/*
 * Opens a regular file once, records its size and modification time, reads with exact pread loops,
 * and on Close checks both again to catch a file changed mid-read. Stream takes its buffers from
 * Buffer, which alternates two vectors of kPieceSize bytes. A file that closes gives its buffers
 * to a process-wide spare list guarded by a mutex, and the next file's Buffer takes them from
 * there.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "file_util.h"

namespace kstools {

namespace {

// Piece buffers of files that were closed, kept for the next file a run
// reads: a run that reads many files one after the other (-r with up to
// 256 partitions) allocates one pair and faults its pages in once.
std::mutex g_spare_mutex;
std::vector<std::vector<char>> g_spare;
// At most one file's pair of buffers is kept; further ones are freed in GiveBuffersBack.
constexpr size_t kMaxSpare = 2;

}  // namespace

InputFile::InputFile(const std::string& path) : path_(path) {
  // Not blocking: a named pipe given as input is refused, not waited on.
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) throw ToolError(kExitIo, "cannot open " + path + ": " + std::strerror(errno));
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    // errno is saved before close, which may change it.
    const int error = errno;
    close(fd_);
    throw ToolError(kExitIo, "cannot stat " + path + ": " + std::strerror(error));
  }
  // Refused only after a successful open; a folder gets the EISDIR text.
  if (!S_ISREG(st.st_mode)) {
    close(fd_);
    throw ToolError(kExitIo, "cannot read " + path + ": " +
                                 (S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file"));
  }
  size_ = static_cast<uint64_t>(st.st_size);
  mtime_ = st.st_mtim;
  // A read-ahead hint only; its result is not checked.
  posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
  // The destructor skips Close's checks, so a file dropped while an error unwinds closes without
  // throwing again.
  GiveBuffersBack();
}

void InputFile::GiveBuffersBack() {
  std::lock_guard<std::mutex> lock(g_spare_mutex);
  for (std::vector<char>& buf : buffers_) {
    if (buf.empty()) continue;
    if (g_spare.size() < kMaxSpare) g_spare.push_back(std::move(buf));
    // The swap leaves each slot empty with no capacity, whether it was moved to the spares or not,
    // so Buffer sees empty() and fetches or allocates again.
    std::vector<char>().swap(buf);
  }
}

void InputFile::ReadAt(uint64_t offset, void* buf, size_t n) {
  char* p = static_cast<char*>(buf);
  while (n > 0) {
    // pread may return fewer bytes than asked; the loop moves pointer, count and offset on until n
    // reaches 0, retrying on EINTR.
    const ssize_t got = pread(fd_, p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw ToolError(kExitIo, "cannot read " + path_ + ": " + std::strerror(errno));
    // Zero bytes means end of file: for a 100-byte file, ReadAt(90, buf, 20) gets 10 bytes, then
    // reads 0 at offset 100 and names byte 100.
    if (got == 0)
      throw ToolError(kExitIo, "cannot read " + path_ + ": it ended at byte " + std::to_string(offset) +
                                   " (short read; did it change during the run?)");
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
}

void InputFile::Close() {
  if (fd_ < 0) return;
  struct stat st;
  const bool stat_ok = fstat(fd_, &st) == 0;
  // Saved before close can change errno.
  const int error = errno;
  close(fd_);
  fd_ = -1;
  GiveBuffersBack();
  if (!stat_ok) throw ToolError(kExitIo, "cannot stat " + path_ + ": " + std::strerror(error));
  // Descriptor and buffers are already released, so a throw here leaves nothing held.
  if (static_cast<uint64_t>(st.st_size) != size_)
    throw ToolError(kExitIo, path_ + " changed while it was read: " + std::to_string(size_) + " bytes then, " +
                                 std::to_string(st.st_size) + " now; leave it alone until the run has ended");
  if (st.st_mtim.tv_sec != mtime_.tv_sec || st.st_mtim.tv_nsec != mtime_.tv_nsec)
    throw ToolError(kExitIo, path_ + " changed while it was read: it was written meanwhile; leave it alone "
                                     "until the run has ended");
}

char* InputFile::Buffer() {
  std::vector<char>& buf = buffers_[next_];
  // Flips 0, 1, 0, so two pieces in a row never share a buffer.
  next_ ^= 1;
  if (buf.empty()) {
    std::lock_guard<std::mutex> lock(g_spare_mutex);
    if (!g_spare.empty()) {
      buf.swap(g_spare.back());
      g_spare.pop_back();
    }
  }
  if (buf.empty()) {
    try {
      buf.resize(kPieceSize);
    } catch (const std::bad_alloc&) {
      throw ToolError(kExitIo, "not enough memory to read " + path_);
    }
  }
  return buf.data();
}

bool AllZero(InputFile& in, uint64_t offset, uint64_t length) {
  bool zero = true;
  in.Stream(offset, length, [&zero](const char* p, size_t n) {
    // Stops comparing at the first nonzero byte, but Stream still reads the rest of the range.
    for (size_t i = 0; i < n && zero; ++i) zero = p[i] == '\0';
  });
  return zero;
}

}  // namespace kstools
