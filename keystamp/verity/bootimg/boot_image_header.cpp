/*
 * Turns a version-0 boot image header into the bytes stored in the image. PackBootImageHeader
 * copies the magic, ten 32-bit words in little-endian order through BootImageLe32, then the board
 * name, command line and id. As a result the bytes are the same on any host.
 */
#include "boot_image_header.h"

#include <cstring>

std::array<uint8_t, 4> BootImageLe32(uint32_t value) {
  // Lowest byte first: 0x11223344 gives 44 33 22 11.
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

std::array<uint8_t, kBootImageHeaderSize> PackBootImageHeader(const BootImageHeader& header) {
  std::array<uint8_t, kBootImageHeaderSize> out{};
  uint8_t* p = out.data();
  memcpy(p, header.magic, sizeof header.magic);
  p += sizeof header.magic;
  // The ten words take offsets 8 to 47 (8 + 10 * 4 = 48). That places name at 48, cmdline at 64
  // and id at 576, matching the struct's static_asserts.
  const uint32_t words[] = {header.kernelSize, header.kernelAddr, header.ramdiskSize,
                            header.ramdiskAddr, header.secondSize, header.secondAddr,
                            header.tagsAddr,   header.pageSize,   header.unused[0],
                            header.unused[1]};
  for (uint32_t w : words) {
    const auto le = BootImageLe32(w);
    memcpy(p, le.data(), le.size());
    p += le.size();
  }
  memcpy(p, header.name, sizeof header.name);
  p += sizeof header.name;
  memcpy(p, header.cmdline, sizeof header.cmdline);
  p += sizeof header.cmdline;
  memcpy(p, header.id, sizeof header.id);
  return out;
}
