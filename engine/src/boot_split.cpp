#include "boot_split.h"

#include <cstring>

#include "control_block.h"
#include "fip_header.h"
#include "le_bytes.h"
#include "lz4c_header.h"
#include "signed_block.h"

namespace {

constexpr size_t kBl3xHeaderSize = 656;
constexpr size_t kImageInfoAreaSize = 512;
constexpr size_t kBl30PayloadOffset = 4096;
constexpr uint32_t kUsbBl2Max = 65536;  // of a BL30 package, as the BL30 signer writes it

// The 512-byte area a BL31 or BL32 image starts with, from the descriptor
// (values 1, 2, 3 of 8 bytes, then 4 and 5 of 4) the image carried.
std::vector<uint8_t> image_info_area(const uint8_t descriptor[32]) {
  std::vector<uint8_t> a(kImageInfoAreaSize, 0);
  qvl::put_le32(a.data(), kImageInfoMagic);
  std::memcpy(a.data() + 8, descriptor, 8);         // value 1
  std::memcpy(a.data() + 16, descriptor + 8, 8);    // value 2
  std::memcpy(a.data() + 24, descriptor + 24, 4);   // value 4
  std::memcpy(a.data() + 32, descriptor + 16, 8);   // value 3
  std::memcpy(a.data() + 40, descriptor + 28, 4);   // value 5
  return a;
}

// BL30: the raw firmware inside the area's BL30 package, or the area.
int bl30_part(const uint8_t* area, size_t size, std::vector<uint8_t>* out) {
  const size_t block = kSignedPrefixSize;
  if (size >= kBl30PayloadOffset && std::memcmp(area + block, "@QVL", 4) == 0) {
    const uint32_t payload = qvl::get_le32(area + block + offsetof(SignedBlockHeader, payload_size));
    if (payload > size - kBl30PayloadOffset) return kSplitBl30Bad;
    out->assign(area + kBl30PayloadOffset, area + kBl30PayloadOffset + payload);
    return 0;
  }
  out->assign(area, area + size);
  return 0;
}

int usb_bl2(const std::vector<uint8_t>& image, BootSplit* out) {
  if (image.size() < sizeof(Bl2uRecord) || std::memcmp(image.data(), "BL2U", 4) != 0 ||
      std::memcmp(image.data() + 12, "BL2U", 4) != 0)
    return 0;
  const uint32_t at = qvl::get_le32(image.data() + 4);
  if (at >= image.size()) return 0;
  if (image.size() - at < kLz4cHeaderSize) return kSplitUsbShort;
  const uint8_t* h = image.data() + at;
  if (std::memcmp(h, "LZ4C", 4) != 0 || std::memcmp(h + offsetof(Lz4cHeader, magic2), "LZ4C", 4) != 0 ||
      qvl::get_le16(h + offsetof(Lz4cHeader, header_size)) != kLz4cHeaderSize)
    return 0;
  // The assembler embeds a USB BL2 of at most 64 KiB; a larger raw size is
  // damage, not a reason to allocate gigabytes.
  if (qvl::get_le32(h + offsetof(Lz4cHeader, raw_size)) > kUsbBl2Max) return kSplitUsbBad;
  if (qvl_lz4c_decompress(h, image.size() - at, &out->usb_bl2) != 0) return kSplitUsbBad;
  out->has_usb_bl2 = true;
  return 0;
}

}  // namespace

std::string qvl_boot_part_type(uint32_t uuid_word) {
  switch (uuid_word) {
    case 0x3dfd6697: return "bl30";
    case 0xaabbccdd: return "bl301";
    case 0x6d08d447: return "bl31";
    case 0x89e1d005: return "bl32";
    case 0xa7eed0d6: return "bl33";
    default: return "";
  }
}

int qvl_boot_split(const std::vector<uint8_t>& image, BootSplit* out) {
  *out = BootSplit{};
  if (image.size() < kFipHeaderOffset + kFipHeaderSize) return kSplitNoHeader;
  FipHeader h;
  std::memcpy(&h, image.data() + kFipHeaderOffset, sizeof h);
  // A secured image's header is encrypted: re-signing it would sign garbage.
  if (h.toc_name != kFipTocName) return kSplitSecured;
  const size_t room = image.size() - kFipHeaderOffset;
  for (size_t i = 0; i < kFipParts; ++i) {
    const FipTocEntry& e = h.parts[i];
    const std::string type = qvl_boot_part_type(qvl_fip_uuid_word(e.uuid));
    if (e.size == 0 || type.empty()) continue;
    if (e.offset < kFipHeaderSize || e.offset > room || e.size > room - e.offset) return kSplitPartPastEnd;
    const uint8_t* area = image.data() + kFipHeaderOffset + e.offset;
    const size_t size = static_cast<size_t>(e.size);
    BootSplitPart part{type, i, {}};
    if (type == "bl30") {
      if (int rc = bl30_part(area, size, &part.data)) return rc;
    } else {
      if (size < kBl3xHeaderSize) return kSplitPartShort;
      if (type == "bl31" || type == "bl32") part.data = image_info_area(h.key_blocks[type == "bl31" ? 1 : 2].descriptor);
      part.data.insert(part.data.end(), area + kBl3xHeaderSize, area + size);
    }
    out->parts.push_back(std::move(part));
  }
  return usb_bl2(image, out);
}
