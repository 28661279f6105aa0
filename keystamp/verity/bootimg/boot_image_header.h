// The Android boot image header of version 0 ("ANDROID!"), as a boot loader
// reads it: 608 bytes of little-endian 32-bit numbers and zero-terminated
// texts, followed by zeros up to the page size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr char kBootMagic[8] = {'A', 'N', 'D', 'R', 'O', 'I', 'D', '!'};
constexpr size_t kBootNameSize = 16;
constexpr size_t kBootArgsSize = 512;
constexpr size_t kBootIdSize = 32;
constexpr size_t kBootImageHeaderSize = 608;

struct BootImageHeader {
  uint8_t magic[8];
  uint32_t kernelSize;
  uint32_t kernelAddr;
  uint32_t ramdiskSize;
  uint32_t ramdiskAddr;
  uint32_t secondSize;
  uint32_t secondAddr;
  uint32_t tagsAddr;
  uint32_t pageSize;
  uint32_t unused[2];
  char name[kBootNameSize];      // board name
  char cmdline[kBootArgsSize];   // kernel command line
  uint8_t id[kBootIdSize];       // SHA-1 of the parts and their sizes, then zeros
};

static_assert(sizeof(BootImageHeader) == kBootImageHeaderSize, "boot image header is 608 bytes");
static_assert(offsetof(BootImageHeader, kernelSize) == 8 &&
                  offsetof(BootImageHeader, pageSize) == 36 &&
                  offsetof(BootImageHeader, name) == 48 &&
                  offsetof(BootImageHeader, cmdline) == 64 && offsetof(BootImageHeader, id) == 576,
              "boot image header field offsets");

// The header bytes as stored in the image, whatever the host byte order.
std::array<uint8_t, kBootImageHeaderSize> PackBootImageHeader(const BootImageHeader& header);

// A size field as it is stored and hashed: 4 bytes, little-endian.
std::array<uint8_t, 4> BootImageLe32(uint32_t value);
