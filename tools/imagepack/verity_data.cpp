#include "verity_data.h"

#include <cstring>
#include <sstream>
#include <vector>

#include "file_util.h"

namespace kstools {

namespace {

constexpr uint64_t kBlock = kVerityBlockSize;

uint64_t BlocksFor(uint64_t bytes) { return (bytes + kBlock - 1) / kBlock; }

[[noreturn]] void Bad(const std::string& path, const std::string& what) {
  throw ToolError(kExitFormat, path + ": " + what);
}

struct Area {
  bool present = false;
  uint64_t data_size = 0;
  uint64_t start_block = 0;
  uint64_t blocks = 0;
};

// An installed area is recognised by its footer; a footer that does not fit
// its file is a damaged image, never data to be kept.
Area FindArea(const std::string& image, const std::string& path) {
  Area area;
  if (image.size() < kBlock || image.size() % kBlock != 0) return area;
  VerityFooter f;
  std::memcpy(&f, image.data() + image.size() - sizeof f, sizeof f);
  if (std::memcmp(f.magic, kVerityFooterMagic, sizeof f.magic) != 0) return area;
  area.data_size = GetLe64(f.data_size);
  const uint64_t blob_size = GetLe64(f.blob_size);
  area.start_block = GetLe64(f.start_block);
  if (blob_size > image.size() || area.data_size > image.size()) Bad(path, "damaged verity footer");
  area.blocks = BlocksFor(blob_size + sizeof f);
  const uint64_t blob_at = BlocksFor(area.data_size) * kBlock;
  if (blob_at + area.blocks * kBlock != image.size()) Bad(path, "verity footer does not match the file size");
  if (Sha256(image.substr(blob_at, blob_size)) != std::string(reinterpret_cast<const char*>(f.blob_sha256), 32))
    Bad(path, "verity blob does not match its footer (damaged image)");
  area.present = true;
  return area;
}

std::string MakeArea(const std::string& blob, uint64_t data_size, uint64_t start_block) {
  VerityFooter f{};
  std::memcpy(f.magic, kVerityFooterMagic, sizeof f.magic);
  PutLe64(f.data_size, data_size);
  PutLe64(f.blob_size, blob.size());
  PutLe64(f.start_block, start_block);
  std::string digest = Sha256(blob);
  std::memcpy(f.blob_sha256, digest.data(), digest.size());
  std::string area = blob;
  area.resize(BlocksFor(blob.size() + sizeof f) * kBlock - sizeof f, '\0');
  area.append(reinterpret_cast<const char*>(&f), sizeof f);
  return area;
}

std::string Salt() { return Sha256("keystamp verity salt"); }

std::string HashBlocks(const std::string& level, const std::string& salt) {
  std::string out;
  for (uint64_t at = 0; at < level.size(); at += kBlock) {
    std::string block = level.substr(at, kBlock);
    block.resize(kBlock, '\0');
    out += Sha256(salt + block);
  }
  out.resize(BlocksFor(out.size()) * kBlock, '\0');
  return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

uint64_t ParseNumber(const std::string& s, const std::string& path) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 18)
    Bad(path, "bad number '" + s + "' in the block list");
  return std::stoull(s);
}

// The highest block end named by any range set ("2,10,20") of the commands.
uint64_t HighestBlock(const std::vector<std::string>& lines, size_t first_command, const std::string& path) {
  uint64_t top = 0;
  for (size_t i = first_command; i < lines.size(); ++i) {
    std::istringstream words(lines[i]);
    std::string word;
    while (words >> word) {
      if (word.find(',') == std::string::npos) continue;
      std::vector<uint64_t> nums;
      std::istringstream parts(word);
      std::string part;
      while (std::getline(parts, part, ',')) nums.push_back(ParseNumber(part, path));
      if (nums.empty() || nums[0] != nums.size() - 1 || nums[0] % 2 != 0) Bad(path, "bad range set '" + word + "'");
      for (size_t k = 1; k < nums.size(); ++k) top = std::max(top, nums[k]);
    }
  }
  return top;
}

}  // namespace

std::string VerityDataOf(const std::string& image, const std::string& path) {
  Area area = FindArea(image, path);
  return area.present ? image.substr(0, area.data_size) : image;
}

VerityFiles BuildVerityFiles(const std::string& data) {
  const std::string salt = Salt();
  std::vector<std::string> levels;
  std::string level = HashBlocks(data.empty() ? std::string(kBlock, '\0') : data, salt);
  levels.push_back(level);
  while (level.size() > kBlock) {
    level = HashBlocks(level, salt);
    levels.push_back(level);
  }
  VerityFiles files;
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) files.hash_tree += *it;
  const std::string root = Sha256(salt + levels.back());
  const uint64_t blocks = BlocksFor(data.size());
  files.table = "1 /dev/block/system /dev/block/system 4096 4096 " + std::to_string(blocks) + " " +
                std::to_string(blocks) + " sha256 " + HexLower(root) + " " + HexLower(salt) + "\n";
  return files;
}

std::string InstallVerityArea(const std::string& image, const std::string& blob, const std::string& path) {
  if (blob.empty()) throw ToolError(kExitFormat, "the verity blob is empty");
  std::string data = VerityDataOf(image, path);
  const uint64_t data_size = data.size();
  data.resize(BlocksFor(data_size) * kBlock, '\0');
  return data + MakeArea(blob, data_size, BlocksFor(data_size));
}

void InstallVerityAreaInBlockImage(std::string* new_dat, std::string* transfer_list, const std::string& blob,
                                   const std::string& dat_path, const std::string& list_path) {
  if (blob.empty()) throw ToolError(kExitFormat, "the verity blob is empty");
  std::vector<std::string> lines = SplitLines(*transfer_list);
  if (lines.size() < 2) Bad(list_path, "too short for a block list");
  const uint64_t version = ParseNumber(lines[0], list_path);
  if (version < 1 || version > 4) Bad(list_path, "unknown block list version " + lines[0]);
  const size_t first_command = version == 1 ? 2 : 4;
  if (lines.size() < first_command) Bad(list_path, "block list header is incomplete");
  uint64_t total = ParseNumber(lines[1], list_path);
  if (new_dat->size() % kBlock != 0 || new_dat->size() / kBlock != total)
    Bad(dat_path, "holds " + std::to_string(new_dat->size()) + " bytes, the block list announces " +
                      std::to_string(total) + " blocks");

  Area area = FindArea(*new_dat, dat_path);
  if (area.present) {
    const std::string added =
        "new 2," + std::to_string(area.start_block) + "," + std::to_string(area.start_block + area.blocks);
    if (lines.size() <= first_command || lines.back() != added)
      Bad(list_path, "does not end with the verity area's command '" + added + "'");
    lines.pop_back();
    total -= area.blocks;
    new_dat->resize(area.data_size);
  }
  const uint64_t start = HighestBlock(lines, first_command, list_path);
  std::string area_bytes = MakeArea(blob, new_dat->size(), start);
  const uint64_t blocks = area_bytes.size() / kBlock;
  *new_dat += area_bytes;
  lines[1] = std::to_string(total + blocks);
  lines.push_back("new 2," + std::to_string(start) + "," + std::to_string(start + blocks));
  transfer_list->clear();
  for (const std::string& l : lines) *transfer_list += l + "\n";
}

}  // namespace kstools
