/*
 * Splits an unsigned bootloader image into the parts a re-signing run needs. qvl_boot_split copies
 * the firmware header from its fixed offset, refuses an image whose header name does not match,
 * and walks the header's part entries, bounds-checking each against the image before copying it.
 * BL30 areas are unwrapped from their package by bl30_part. Other areas lose their BL3x header,
 * and BL31 and BL32 get a rebuilt image-info area in front. usb_bl2 then looks for a compressed
 * USB BL2 behind the record at offset 0, and qvl_boot_split_problem turns each failure code into a
 * message.
 */
#include "boot_split.h"

#include <cstring>

#include "bl3x_package.h"
#include "bl_sig.h"
#include "control_block.h"
#include "fip_header.h"
#include "le_bytes.h"
#include "lz4c_header.h"
#include "signed_block.h"

namespace {

// The ImageInfoHeader fills only the start of this area; the rest stays zero, so the part's
// payload always follows 512 bytes in.
constexpr size_t kImageInfoAreaSize = 512;
constexpr uint32_t kUsbBl2Max = 65536;  // of a BL30 package, as the BL30 signer writes it

// The 512-byte area a BL31 or BL32 image starts with, from the descriptor
// the image carried.
std::vector<uint8_t> image_info_area(const uint8_t descriptor[sizeof(PartDescriptor)]) {
  // The descriptor arrives as raw bytes, so it is copied into a local struct rather than cast in
  // place.
  PartDescriptor d;
  std::memcpy(&d, descriptor, sizeof d);
  ImageInfoHeader info{};
  info.magic = kImageInfoMagic;
  info.value1 = d.value1;
  info.value2 = d.value2;
  info.value3 = d.value3;
  info.value4 = d.value4;
  info.value5 = d.value5;
  std::vector<uint8_t> a(kImageInfoAreaSize, 0);
  std::memcpy(a.data(), &info, sizeof info);
  return a;
}

// BL30: the raw firmware inside the area's BL30 package, or the area.
int bl30_part(const uint8_t* area, size_t size, std::vector<uint8_t>* out) {
  const size_t block = kSignedPrefixSize;
  if (size >= kBlPayloadOffset && std::memcmp(area + block, kSignedBlockMagic, sizeof kSignedBlockMagic) == 0) {
    const uint32_t payload = qvl::get_le32(area + block + offsetof(SignedBlockHeader, payload_size));
    // The earlier size check keeps `size - kBlPayloadOffset` from wrapping: with a 10000-byte area
    // and the payload at 4096, any payload over 5904 is refused.
    if (payload > size - kBlPayloadOffset) return kSplitBl30Bad;
    out->assign(area + kBlPayloadOffset, area + kBlPayloadOffset + payload);
    return 0;
  }
  out->assign(area, area + size);
  return 0;
}

int usb_bl2(const std::vector<uint8_t>& image, BootSplit* out) {
  // An image without both record magics simply has no USB BL2, so this returns 0 and has_usb_bl2
  // stays false.
  if (image.size() < sizeof(Bl2uRecord) || std::memcmp(image.data(), kBl2uMagic, sizeof kBl2uMagic) != 0 ||
      std::memcmp(image.data() + offsetof(Bl2uRecord, magic2), kBl2uMagic, sizeof kBl2uMagic) != 0)
    return 0;
  const uint32_t at = qvl::get_le32(image.data() + offsetof(Bl2uRecord, lz4c_offset));
  // An offset outside the image also means no USB BL2, but a header cut off by the image's end is
  // an error.
  if (at >= image.size()) return 0;
  if (image.size() - at < kLz4cHeaderSize) return kSplitUsbShort;
  const uint8_t* h = image.data() + at;
  if (std::memcmp(h, kLz4cMagic, sizeof kLz4cMagic) != 0 || std::memcmp(h + offsetof(Lz4cHeader, magic2), kLz4cMagic, sizeof kLz4cMagic) != 0 ||
      qvl::get_le16(h + offsetof(Lz4cHeader, header_size)) != kLz4cHeaderSize)
    return 0;
  // The assembler embeds a USB BL2 of at most 64 KiB; a larger raw size is
  // damage, not a reason to allocate gigabytes.
  if (qvl::get_le32(h + offsetof(Lz4cHeader, raw_size)) > kUsbBl2Max) return kSplitUsbBad;
  // The decompressor is bounded by the bytes left from the header to the image's end.
  if (qvl_lz4c_decompress(h, image.size() - at, &out->usb_bl2) != 0) return kSplitUsbBad;
  out->has_usb_bl2 = true;
  return 0;
}

}  // namespace

std::string qvl_boot_part_type(uint32_t uuid_word) {
  const FipPartKind* kind = qvl_fip_part_by_word(uuid_word);
  return kind ? kind->type : "";
}

int qvl_boot_split(const std::vector<uint8_t>& image, BootSplit* out) {
  *out = BootSplit{};
  if (image.size() < kFipHeaderOffset + kFipHeaderSize) return kSplitNoHeader;
  FipHeader h;
  std::memcpy(&h, image.data() + kFipHeaderOffset, sizeof h);
  // A secured image's header is encrypted: re-signing it would sign garbage.
  if (h.toc_name != kFipTocName) return kSplitSecured;
  // Entry offsets count from the header's start, so they are checked against the bytes from there
  // to the end.
  const size_t room = image.size() - kFipHeaderOffset;
  for (size_t i = 0; i < kFipParts; ++i) {
    const FipTocEntry& e = h.parts[i];
    const std::string type = qvl_boot_part_type(qvl_fip_uuid_word(e.uuid));
    if (e.size == 0 || type.empty()) continue;
    // Checking `e.offset > room` first keeps `room - e.offset` from wrapping.
    if (e.offset < kFipHeaderSize || e.offset > room || e.size > room - e.offset) return kSplitPartPastEnd;
    const uint8_t* area = image.data() + kFipHeaderOffset + e.offset;
    const size_t size = static_cast<size_t>(e.size);
    // The entry index is kept so that two parts of one type still get different scratch file
    // names.
    BootSplitPart part{type, i, {}};
    if (type == "bl30") {
      if (int rc = bl30_part(area, size, &part.data)) return rc;
    } else {
      if (size < kBl3xHeaderSize) return kSplitPartShort;
      // BL31 takes its descriptor from key block 1 and BL32 from key block 2.
      if (type == "bl31" || type == "bl32") part.data = image_info_area(h.key_blocks[type == "bl31" ? 1 : 2].descriptor);
      part.data.insert(part.data.end(), area + kBl3xHeaderSize, area + size);
    }
    out->parts.push_back(std::move(part));
  }
  // The USB BL2 is looked for only after every part has been taken, and its code becomes the
  // result.
  return usb_bl2(image, out);
}

const char* qvl_boot_split_problem(int code) {
  switch (code) {
    case kSplitNoHeader: return "ends before the end of its firmware header (64 KiB + 16 KiB): no bootloader image";
    case kSplitSecured:
      return "has no plain firmware header at 0x10000: it is secured already (bootsig of a bootsig or signed "
             "bootmk3 image), or no bootloader image; sign the unsigned image bootmk3 makes without --userkey";
    case kSplitPartPastEnd: return "has a part entry that reaches past the end of the image";
    case kSplitPartShort: return "has a part area too short for its BL3x header";
    case kSplitBl30Bad: return "has a BL30 whose package names a payload past its area";
    case kSplitUsbShort: return "has a USB BL2 whose LZ4C header is cut off";
    case kSplitUsbBad: return "has a USB BL2 whose LZ4 data does not decompress to its size";
    // Any other code, including 0, gets this generic text.
    default: return "cannot be split into its parts";
  }
}
