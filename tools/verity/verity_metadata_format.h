// The merged verity table that mkverity.exe writes (all integers
// little-endian):
//
//   offset 0   VerityMetadataHeader (16 bytes)
//   offset 16  the table signature (signature_size bytes)
//   then       the verity table (table_size bytes)
//   then       zeros up to the next multiple of 4096 bytes
//
// The dm-verity pages put this block in front of the hash tree to form the
// verity blob that the image packer installs into the system image.
#pragma once

#include <cstdint>

namespace kstools {

constexpr uint32_t kVerityMetadataMagic = 0xb001b001;
constexpr uint32_t kVerityMetadataVersion = 1;
constexpr uint32_t kVerityMetadataBlock = 4096;
constexpr uint32_t kVerityMaxSignature = 1024;      // an 8192-bit RSA signature
constexpr uint32_t kVerityMaxTable = 1024 * 1024;

struct VerityMetadataHeader {
  uint8_t magic[4];           // 0xb001b001
  uint8_t version[4];         // 1
  uint8_t signature_size[4];  // 1 .. 1024
  uint8_t table_size[4];      // 1 .. 1 MiB
};
static_assert(sizeof(VerityMetadataHeader) == 16, "verity metadata header is 16 bytes");

}  // namespace kstools
