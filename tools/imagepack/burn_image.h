// Reading and writing the burning image of burn_image_format.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kstools {

struct Partition {
  std::string name;  // without the ".PARTITION" suffix
  std::string data;
};

struct BurnImage {
  uint32_t align = 0;
  std::vector<Partition> partitions;  // in image order
};

// Partition and file names: 1..47 characters of [A-Za-z0-9_.-], not
// starting with '.', so a name can never leave the folder it is unpacked to.
bool IsPlainName(const std::string& name);

std::string SerializeBurnImage(const BurnImage& image);

// Checks everything (magic, sizes, digests, canonical layout); a failure is
// a ToolError(kExitFormat) whose text names `path`.
BurnImage ParseBurnImage(const std::string& bytes, const std::string& path);

}  // namespace kstools
