// Taking an unsigned bootloader image apart for re-signing: the raw parts
// behind the FipHeader's part entries, in the form the part signers take
// them, and the USB BL2 behind the Bl2uRecord. Every offset and size read
// from the image is bounded by the image before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "result_codes.h"

struct BootSplitPart {
  std::string type;           // "bl30", "bl301", "bl31", "bl32" or "bl33"
  size_t entry = 0;           // part entry index, 0 to 3
  std::vector<uint8_t> data;  // the raw part
};

struct BootSplit {
  std::vector<BootSplitPart> parts;  // in entry order
  bool has_usb_bl2 = false;
  std::vector<uint8_t> usb_bl2;      // decompressed
};

// The part type of a part entry's UUID (by its first 32-bit word), or ""
// for an unknown one.
std::string qvl_boot_part_type(uint32_t uuid_word);

// Fills `out` from `image`. Entries of size 0 or unknown type are skipped.
// BL31 to BL33 areas lose their 656-byte BL3x header; BL31 and BL32 get a
// 512-byte area with an ImageInfoHeader rebuilt from their key block's part
// descriptor in front. A BL30 area has no BL3x header; when it holds a BL30
// package (payload at 4096), the payload by its size field is the part,
// otherwise the whole area.
int qvl_boot_split(const std::vector<uint8_t>& image, BootSplit* out);

// What a failure code of qvl_boot_split says about the image.
const char* qvl_boot_split_problem(int code);
