/*
 * Implements whole-file reads, a folder check, one-file atomic writes and SHA-256 and hex helpers,
 * built on InputFile, OutputSet and Sha256Stream.
 */
#include "file_util.h"

#include <sys/stat.h>

#include <new>

#include "input_file.h"
#include "output_set.h"

namespace kstools {

std::string ReadWholeFile(const std::string& path) {
  InputFile in(path);
  std::string data;
  try {
    // Sizing the string up front turns a lack of memory into a ToolError that names the file and
    // its size, instead of a bad_alloc.
    data.resize(in.size());
  } catch (const std::bad_alloc&) {
    throw ToolError(kExitIo, "not enough memory to read " + path + " (" + std::to_string(in.size()) + " bytes)");
  }
  in.ReadAt(0, &data[0], data.size());
  // Close checks that size and modification time held while the file was read; a file changed
  // meanwhile fails the run here.
  in.Close();
  return data;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void WriteFileAtomic(const std::string& path, const std::string& data) {
  OutputSet out;
  out.Add(path, data);
  out.Commit();
}

void DigestInto(Sha256Stream& sha, unsigned char digest[32]) {
  if (!sha.Finish(digest)) throw std::runtime_error("libcrypto SHA-256 failed");
}

std::string Digest(Sha256Stream& sha) {
  unsigned char md[32];
  DigestInto(sha, md);
  return std::string(reinterpret_cast<char*>(md), sizeof md);
}

std::string Sha256(const std::string& data) {
  Sha256Stream sha;
  sha.Update(data.data(), data.size());
  return Digest(sha);
}

std::string HexLower(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    // High nibble first, so byte 0xAB gives "ab".
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace kstools
