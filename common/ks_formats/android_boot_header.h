// The Android boot image header as a boot loader reads it: the front part
// that header versions 0 to 2 share, 608 bytes of little-endian 32-bit words
// and zero-terminated texts. Zeros follow it up to the page size; the kernel,
// the ramdisk and the second stage come next, each starting on a page
// boundary. Version 1 and 2 headers go on after these 608 bytes with a
// further command line and more fields, which nothing here reads or writes.
//
// The boot-image writer, the unpacker and the engine's kernel signer all
// read and write the header through this struct (GetLe32 / PutLe32 on its
// fields, offsetof for a position in a raw page).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ksfmt {

constexpr char kBootMagic[8] = {'A', 'N', 'D', 'R', 'O', 'I', 'D', '!'};
constexpr size_t kBootNameSize = 16;
constexpr size_t kBootArgsSize = 512;
constexpr size_t kBootIdSize = 32;

struct AndroidBootHeader {
  char magic[8];                 // "ANDROID!"
  uint8_t kernel_size[4];
  uint8_t kernel_addr[4];
  uint8_t ramdisk_size[4];
  uint8_t ramdisk_addr[4];
  uint8_t second_size[4];        // 0 without a second stage
  uint8_t second_addr[4];
  uint8_t tags_addr[4];
  uint8_t page_size[4];
  uint8_t header_version[4];     // 0 in the images the writer makes
  uint8_t os_version[4];         // 0 in the images the writer makes
  char name[kBootNameSize];      // board name
  char cmdline[kBootArgsSize];   // kernel command line
  uint8_t id[kBootIdSize];       // SHA-1 of the parts and their size fields, then zeros
};

static_assert(sizeof(AndroidBootHeader) == 608, "the common front of the boot image header is 608 bytes");
static_assert(offsetof(AndroidBootHeader, kernel_size) == 8 && offsetof(AndroidBootHeader, ramdisk_size) == 16 &&
                  offsetof(AndroidBootHeader, second_size) == 24 && offsetof(AndroidBootHeader, tags_addr) == 32 &&
                  offsetof(AndroidBootHeader, page_size) == 36 && offsetof(AndroidBootHeader, header_version) == 40 &&
                  offsetof(AndroidBootHeader, name) == 48 && offsetof(AndroidBootHeader, cmdline) == 64 &&
                  offsetof(AndroidBootHeader, id) == 576,
              "boot image header field offsets");

}  // namespace ksfmt
