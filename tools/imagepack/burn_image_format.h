// The burning image written and read by QvlImagePack.exe (all integers
// little-endian):
//
//   offset 0              BurnImageHeader (64 bytes)
//   offset 64             entry_count x BurnImageEntry (96 bytes each)
//   first partition       at the table end rounded up to `align`
//   next partition        at the previous partition's end rounded up to `align`
//   image end             the last partition's end rounded up to `align`
//
// Every gap is zero. The layout is a function of the partition order, the
// alignment and the partition bytes alone, so unpacking and repacking an
// image without changing a file gives back the same bytes; the reader
// refuses any image whose layout differs from that.
#pragma once

#include <cstdint>

namespace kstools {

constexpr char kBurnImageMagic[8] = {'Q', 'V', 'L', 'B', 'I', 'M', 'G', '1'};
constexpr uint32_t kBurnImageMaxEntries = 256;
constexpr uint32_t kBurnImageMinAlign = 512;
constexpr uint32_t kBurnImageMaxAlign = 1u << 20;
constexpr uint32_t kBurnImageDefaultAlign = 4096;
constexpr unsigned kPartitionNameSize = 48;  // zero-padded, at least one zero byte

struct BurnImageHeader {
  char magic[8];              // "QVLBIMG1"
  uint8_t header_size[4];     // 64
  uint8_t entry_size[4];      // 96
  uint8_t entry_count[4];     // 1 .. 256
  uint8_t align[4];           // power of two, 512 .. 1 MiB
  uint8_t image_size[8];      // the whole file
  uint8_t table_sha256[32];   // SHA-256 of the entry table
};
static_assert(sizeof(BurnImageHeader) == 64, "burning image header is 64 bytes");

struct BurnImageEntry {
  char name[kPartitionNameSize];  // partition name; its file is <name>.PARTITION
  uint8_t offset[8];
  uint8_t size[8];
  uint8_t sha256[32];             // SHA-256 of the partition bytes
};
static_assert(sizeof(BurnImageEntry) == 96, "burning image entry is 96 bytes");

}  // namespace kstools
