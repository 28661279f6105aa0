// An input file read in pieces: a regular file, opened once, its size and
// modification time taken when it was opened, every read exact. A file that
// cannot be opened or read, or that ends before the bytes asked for (it
// shrank while the run read it), is a ToolError(kExitIo) that names it: a
// short read never passes for data. Close tells a file that grew or was
// written while it was read the same way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace kstools {

// The size of the pieces the stand-ins read, hash and write large files in.
constexpr size_t kPieceSize = size_t(1) << 20;

class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& path() const { return path_; }
  uint64_t size() const { return size_; }

  // Reads exactly `n` bytes at `offset`.
  void ReadAt(uint64_t offset, void* buf, size_t n);

  // After the last read: a ToolError(kExitIo) naming the file when its size
  // or modification time is no longer what they were when it was opened
  // (what was read may be a mix of old and new bytes); then gives back the
  // piece buffers (the next file read takes them over) and the descriptor,
  // so a run that reads many files one after the other holds the buffers
  // of one at a time.
  void Close();

  // Reads [offset, offset + length) in pieces of at most kPieceSize and
  // hands each to fn(const char* data, size_t n). Two buffers take turns, so
  // the bytes of one piece stay valid until the call for the next piece has
  // returned (a consumer may go on working on a piece while the next one is
  // read).
  template <class Fn>
  void Stream(uint64_t offset, uint64_t length, Fn&& fn) {
    for (uint64_t done = 0; done < length;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kPieceSize, length - done));
      char* buf = Buffer();
      ReadAt(offset + done, buf, n);
      fn(static_cast<const char*>(buf), n);
      done += n;
    }
  }

 private:
  char* Buffer();  // the next of the two piece buffers
  void GiveBuffersBack();  // to the spares of the next file read

  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;
  struct timespec mtime_ = {};
  std::vector<char> buffers_[2];
  int next_ = 0;
};

// Whether [offset, offset + length) of `in` holds zeros only.
bool AllZero(InputFile& in, uint64_t offset, uint64_t length);

}  // namespace kstools
