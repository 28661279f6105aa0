// Verity data of a system image, as QvlImagePack.exe makes and stores it.
//
// Extraction ("-d"): over the system image's file-system data (the whole
// file, or the part before an installed verity area) a dm-verity hash tree
// is built: 4096-byte blocks (the last one zero-filled), SHA-256 of salt ||
// block, digests packed 128 to a block, levels stored from the top down,
// each level zero-filled to a whole block. The salt is SHA-256 of the text
// "keystamp verity salt". The table is one text line:
//   1 /dev/block/system /dev/block/system 4096 4096 <blocks> <blocks> sha256 <root> <salt>
//
// Installation ("-dm" / "-nd"): the verity blob (signed table followed by
// the hash tree; opaque to the packer) is stored as a verity area behind
// the data: the data zero-filled to a whole block, the blob, zeros, and a
// 64-byte VerityFooter in the last bytes of the area's last block. Installing
// again replaces an area that is already there.
#pragma once

#include <cstdint>
#include <string>

namespace kstools {

constexpr uint32_t kVerityBlockSize = 4096;
constexpr char kVerityFooterMagic[8] = {'Q', 'V', 'L', 'V', 'R', 'T', 'Y', '1'};

struct VerityFooter {
  char magic[8];            // "QVLVRTY1"
  uint8_t data_size[8];     // bytes of data in front of the area
  uint8_t blob_size[8];
  uint8_t start_block[8];   // first block of the area (in the block map for "-nd")
  uint8_t blob_sha256[32];
};
static_assert(sizeof(VerityFooter) == 64, "verity footer is 64 bytes");

struct VerityFiles {
  std::string hash_tree;
  std::string table;
};

// The data part of a system image: everything before an installed area.
std::string VerityDataOf(const std::string& image, const std::string& path);
VerityFiles BuildVerityFiles(const std::string& data);

// "-dm": replaces or adds the verity area of a raw system image.
std::string InstallVerityArea(const std::string& image, const std::string& blob, const std::string& path);

// "-nd": the same for a block-based image (system.new.dat with its
// system.transfer.list); both are rewritten.
void InstallVerityAreaInBlockImage(std::string* new_dat, std::string* transfer_list, const std::string& blob,
                                   const std::string& dat_path, const std::string& list_path);

}  // namespace kstools
