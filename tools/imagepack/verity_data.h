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

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "input_file.h"
#include "output_set.h"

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

// The verity files of a system image's data: the hash tree, its levels top
// first (each a whole number of blocks), and the table line.
struct VerityFiles {
  std::vector<std::string> levels;
  std::string table;
};

// Builds the hash tree from the data as it streams past: level 0 (1/128 of
// the data) is the only part held in memory, and its blocks are hashed on
// worker threads while the caller goes on with the next piece.
class HashTreeBuilder {
 public:
  // Makes room for the level 0 of `data_size` bytes; a ToolError (exit
  // code 3) naming `path` when that does not fit in memory.
  HashTreeBuilder(uint64_t data_size, const std::string& path);
  ~HashTreeBuilder();
  HashTreeBuilder(const HashTreeBuilder&) = delete;
  HashTreeBuilder& operator=(const HashTreeBuilder&) = delete;

  // The next `n` bytes of the data: whole blocks, except in the last piece.
  // The bytes must stay valid until the next Feed has returned; the Feed of
  // the last bytes returns only when they are hashed.
  void Feed(const char* data, size_t n);
  // After all `data_size` bytes were fed.
  VerityFiles Finish();

 private:
  void Work(size_t index);
  void WaitForJob();

  uint64_t data_size_;
  uint64_t fed_ = 0;
  std::string level0_;
  std::string salt_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  const char* job_data_ = nullptr;
  size_t job_size_ = 0;
  uint64_t job_first_block_ = 0;
  uint64_t generation_ = 0;
  size_t stripes_ = 0;  // workers that share each piece
  size_t busy_ = 0;
  bool stop_ = false;
};

// The size of the data part of [offset, offset + length) of `in` (a system
// image, or the system partition inside a burning image): everything
// before an installed verity area, or all of it when there is none. A
// damaged area is a ToolError(kExitFormat) naming `path`.
uint64_t VerityDataSize(InputFile& in, uint64_t offset, uint64_t length, const std::string& path);

// "-dm": writes `image` anew with the verity area of `blob` (replacing an
// area already there) as the output `image.path()` of `out`.
void InstallVerityArea(InputFile& image, InputFile& blob, OutputSet& out);

// "-nd": the same for a block-based image (system.new.dat with its
// system.transfer.list); both become outputs of `out`.
void InstallVerityAreaInBlockImage(InputFile& new_dat, const std::string& transfer_list, InputFile& blob,
                                   const std::string& list_path, OutputSet& out);

}  // namespace kstools
