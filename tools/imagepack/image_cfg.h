// image.cfg: the text file that "-d" writes beside the partition files and
// "-r" reads to pack them again. One item per line; '#' starts a comment:
//
//   # QvlImagePack image configuration
//   align 4096
//   partition bootloader bootloader.PARTITION
//   partition boot boot.PARTITION
//
// "align" (optional, default 4096) is the image's alignment; each
// "partition" line names a partition and its file in the image folder, in
// image order. File names are plain names inside that folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kstools {

struct ImageCfgEntry {
  std::string name;
  std::string file;
};

struct ImageCfg {
  uint32_t align = 0;
  std::vector<ImageCfgEntry> entries;
};

ImageCfg ParseImageCfg(const std::string& text, const std::string& path);
std::string FormatImageCfg(const ImageCfg& cfg);

}  // namespace kstools
