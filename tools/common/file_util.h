// File helpers shared by the stand-ins: whole-file reads and writes that
// report what failed, and an output written beside its target under a
// temporary name (output_set.h), so a failed run never leaves a
// half-written file.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "ks_formats/le_bytes.h"
#include "sha256_stream.h"

namespace kstools {

// A failure with a message that names the file; main() prints it.
struct ToolError : std::runtime_error {
  ToolError(int code, const std::string& what) : std::runtime_error(what), exit_code(code) {}
  int exit_code;
};

// Exit codes shared by the C++ stand-ins.
enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,   // wrong argument list
  kExitFormat = 2,  // an input file is not what it must be (bad magic, truncated, ...)
  kExitIo = 3,      // a file could not be read, written, created or renamed
};

// The whole file, or a ToolError(kExitIo) naming it: it cannot be opened or
// read, it ended early, or it does not fit in memory.
std::string ReadWholeFile(const std::string& path);
bool IsDirectory(const std::string& path);

// Writes `data` as the one output of a run (OutputSet): under a unique
// temporary beside `path`, renamed over it when complete; `path` keeps what
// it had when anything fails.
void WriteFileAtomic(const std::string& path, const std::string& data);

// Little-endian field access for the on-disk structs.
using ksfmt::GetLe32;
using ksfmt::GetLe64;
using ksfmt::PutLe32;
using ksfmt::PutLe64;

// SHA-256 streams are the shared ones (common/sha256_stream.h). A tool takes
// the digest through these, which make a failure of libcrypto an error of
// the run ("libcrypto SHA-256 failed"); the stream then starts again empty.
using kshash::Sha256Stream;
std::string Digest(Sha256Stream& sha);  // 32 raw bytes
void DigestInto(Sha256Stream& sha, unsigned char digest[32]);

std::string Sha256(const std::string& data);  // 32 raw bytes
std::string HexLower(const std::string& bytes);

}  // namespace kstools
