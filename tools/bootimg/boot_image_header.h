// The Android boot image header (versions 0 to 2 share this front part),
// all fields little-endian. The kernel, ramdisk and second stage follow the
// header page, each starting on a page boundary.
#pragma once

#include <cstdint>

namespace kstools {

struct BootImageHeader {
  char magic[8];             // "ANDROID!"
  uint8_t kernel_size[4];
  uint8_t kernel_addr[4];
  uint8_t ramdisk_size[4];
  uint8_t ramdisk_addr[4];
  uint8_t second_size[4];
  uint8_t second_addr[4];
  uint8_t tags_addr[4];
  uint8_t page_size[4];
  uint8_t header_version[4];
  uint8_t os_version[4];
  char name[16];
  char cmdline[512];
  uint8_t id[32];
  // (version 0 to 2 headers go on with a further command line and, from
  // version 1, more fields; the unpacker needs none of them)
};
static_assert(sizeof(BootImageHeader) == 608, "the common front of the boot image header is 608 bytes");

}  // namespace kstools
