// Small file helpers of the command handlers: whole-file reads and an output
// file that is removed again unless the command finished it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qvl {

// Reads the whole file; false when it cannot be opened or read.
bool read_whole_file(const std::string& path, std::vector<unsigned char>* data);

// An output file opened with fopen `mode` ("w" text, "wb" binary). A secret
// file is created owner-only (0600). The destructor closes the file and
// removes it unless commit() succeeded, so a failing command leaves no
// partial output behind.
class OutputFile {
 public:
  OutputFile(const std::string& path, const char* mode, bool secret = false);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  explicit operator bool() const { return file_ != nullptr; }
  FILE* get() const { return file_; }
  const std::string& path() const { return path_; }
  bool write(const void* data, size_t len);
  // Closes the file; true when every write reached it. The file stays.
  bool commit();

 private:
  std::string path_;
  FILE* file_ = nullptr;
  bool opened_ = false;
  bool committed_ = false;
};

}  // namespace qvl
