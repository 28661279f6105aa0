// Reading and writing the burning image of burn_image_format.h, streamed:
// partitions go from file to file in pieces, never whole into memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input_file.h"
#include "output_set.h"

namespace kstools {

// Partition and file names: 1..47 characters of [A-Za-z0-9_.-], not
// starting with '.', so a name can never leave the folder it is unpacked to.
bool IsPlainName(const std::string& name);

// What the reader hands on of each partition, in image order.
class PartitionSink {
 public:
  virtual ~PartitionSink() = default;
  // A partition starts: its name and where its bytes lie in the image.
  virtual void Begin(const std::string& name, uint64_t offset, uint64_t size) = 0;
  // The partition's bytes in order, in pieces; a piece stays valid until
  // the call for the next piece (or End) has returned.
  virtual void Piece(const char* data, size_t n) = 0;
  // All bytes were handed on and match the partition's digest.
  virtual void End() = 0;
};

// Reads the image and checks everything (magic, sizes, digests, canonical
// layout, zero gaps); a failure is a ToolError(kExitFormat) whose text
// names the image, a read failure a ToolError(kExitIo). Returns the
// alignment. A partition's bytes reach `sink` before its digest is checked:
// what the sink made of them is only good when the whole read succeeds.
uint32_t ReadBurnImage(InputFile& in, PartitionSink& sink);

struct PartitionSource {
  std::string name;
  InputFile* file;  // the whole file is the partition
};

// Writes the image of `parts` as the output `path` of `out` (committed by
// the caller): the partitions in place first, then the table and the
// header, whose digests are known only then. Bad alignment, names or counts
// are a ToolError(kExitFormat), found before the output is created; a
// failed read or write, or a partition file that changed while it was
// read, a ToolError(kExitIo). Each partition file is closed once copied.
// Returns the image size.
uint64_t WriteBurnImage(uint32_t align, const std::vector<PartitionSource>& parts, OutputSet& out,
                        const std::string& path);

}  // namespace kstools
