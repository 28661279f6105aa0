// mkverity.exe <signature> <table> <merged file>: joins a verity table and
// its signature into the merged block of verity_metadata_format.h.
// Diagnostics go to standard error, the channel the workflow logs. Exit
// codes: 0 written, 1 wrong arguments, 2 an empty or oversized input, 3 file
// error (nothing is left behind).
#include <cstdio>
#include <string>

#include "file_util.h"
#include "tool_main.h"
#include "verity_metadata_format.h"

namespace kstools {
namespace {

int Main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mkverity.exe <signature> <table> <merged file>\n");
    return kExitUsage;
  }
  const std::string signature = ReadWholeFile(argv[1]);
  const std::string table = ReadWholeFile(argv[2]);
  if (signature.empty() || signature.size() > kVerityMaxSignature)
    throw ToolError(kExitFormat, std::string(argv[1]) + ": a signature is 1 to 1024 bytes long");
  if (table.empty() || table.size() > kVerityMaxTable)
    throw ToolError(kExitFormat, std::string(argv[2]) + ": a verity table is 1 byte to 1 MiB long");
  VerityMetadataHeader h;
  PutLe32(h.magic, kVerityMetadataMagic);
  PutLe32(h.version, kVerityMetadataVersion);
  PutLe32(h.signature_size, static_cast<uint32_t>(signature.size()));
  PutLe32(h.table_size, static_cast<uint32_t>(table.size()));
  std::string merged(reinterpret_cast<const char*>(&h), sizeof h);
  merged += signature;
  merged += table;
  merged.resize((merged.size() + kVerityMetadataBlock - 1) / kVerityMetadataBlock * kVerityMetadataBlock, '\0');
  WriteFileAtomic(argv[3], merged);
  std::fprintf(stderr, "mkverity.exe: %s (%zu bytes): %zu-byte signature, %zu-byte table\n", argv[3], merged.size(),
               signature.size(), table.size());
  return kExitOk;
}

}  // namespace
}  // namespace kstools

int main(int argc, char** argv) { return kstools::RunTool("mkverity.exe", stderr, argc, argv, kstools::Main); }
