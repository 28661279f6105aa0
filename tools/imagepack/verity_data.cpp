#include "verity_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>
#include <system_error>

#include "file_util.h"

namespace kstools {

namespace {

constexpr uint64_t kBlock = kVerityBlockSize;
constexpr size_t kDigest = 32;
// More threads than this gain nothing: one of them keeps up with the
// partition digest and the writes of the calling thread.
constexpr unsigned kMaxTreeWorkers = 4;

uint64_t BlocksFor(uint64_t bytes) { return (bytes + kBlock - 1) / kBlock; }

[[noreturn]] void Bad(const std::string& path, const std::string& what) {
  throw ToolError(kExitFormat, path + ": " + what);
}

std::string Salt() { return Sha256("keystamp verity salt"); }

// SHA-256 of salt || block, the block (`n` <= 4096 bytes) zero-filled to a
// whole block.
void HashBlock(Sha256Stream& sha, const std::string& salt, const char* block, size_t n, unsigned char* digest) {
  static const char kZeros[kBlock] = {};
  sha.Update(salt.data(), salt.size());
  sha.Update(block, n);
  if (n < kBlock) sha.Update(kZeros, kBlock - n);
  DigestInto(sha, digest);
}

// Hashes blocks [first, end) of `data` (`size` bytes, the block numbers
// counted from `data`) into `level` starting at block `level_block`.
void HashBlocks(Sha256Stream& sha, const std::string& salt, const char* data, size_t size, uint64_t first,
                uint64_t end, unsigned char* level) {
  for (uint64_t b = first; b < end; ++b) {
    const size_t at = static_cast<size_t>(b * kBlock);
    HashBlock(sha, salt, data + at, std::min<size_t>(kBlock, size - at), level + b * kDigest);
  }
}

// One level above `level`, zero-filled to whole blocks.
std::string LevelAbove(const std::string& level, const std::string& salt) {
  const uint64_t blocks = BlocksFor(level.size());
  std::string out(BlocksFor(blocks * kDigest) * kBlock, '\0');
  Sha256Stream sha;
  HashBlocks(sha, salt, level.data(), level.size(), 0, blocks, reinterpret_cast<unsigned char*>(&out[0]));
  return out;
}

struct Area {
  bool present = false;
  uint64_t data_size = 0;
  uint64_t start_block = 0;
  uint64_t blocks = 0;
};

// An installed area is recognised by its footer; a footer that does not fit
// its file is a damaged image, never data to be kept.
Area FindArea(InputFile& in, uint64_t offset, uint64_t length, const std::string& path) {
  Area area;
  if (length < kBlock || length % kBlock != 0) return area;
  VerityFooter f;
  in.ReadAt(offset + length - sizeof f, &f, sizeof f);
  if (std::memcmp(f.magic, kVerityFooterMagic, sizeof f.magic) != 0) return area;
  area.data_size = GetLe64(f.data_size);
  const uint64_t blob_size = GetLe64(f.blob_size);
  area.start_block = GetLe64(f.start_block);
  if (blob_size > length || area.data_size > length) Bad(path, "damaged verity footer");
  area.blocks = BlocksFor(blob_size + sizeof f);
  const uint64_t blob_at = BlocksFor(area.data_size) * kBlock;
  if (blob_at + area.blocks * kBlock != length) Bad(path, "verity footer does not match the file size");
  // Installation fills the data's last block with zeros: anything else
  // there is data the footer does not count, which a new area would drop.
  if (!AllZero(in, offset + area.data_size, blob_at - area.data_size))
    Bad(path, "verity footer puts the end of the data at byte " + std::to_string(area.data_size) +
                  ", but the bytes from there to the verity area are not zero (damaged footer)");
  Sha256Stream sha;
  in.Stream(offset + blob_at, blob_size, [&sha](const char* p, size_t n) { sha.Update(p, n); });
  if (Digest(sha) != std::string(reinterpret_cast<const char*>(f.blob_sha256), sizeof f.blob_sha256))
    Bad(path, "verity blob does not match its footer (damaged image)");
  area.present = true;
  return area;
}

uint64_t AreaSize(uint64_t blob_size) { return BlocksFor(blob_size + sizeof(VerityFooter)) * kBlock; }

// Writes [0, data_size) of `src`, zero-filled to a whole block when `pad`,
// then the area of `blob`: the blob, zeros, and the footer ending its last
// block.
void WriteWithArea(ksout::OutputFile& out, InputFile& src, uint64_t data_size, bool pad, InputFile& blob,
                   uint64_t start_block) {
  src.Stream(0, data_size, [&out](const char* p, size_t n) { OutputSet::Write(out, p, n); });
  if (pad) OutputSet::WriteZeros(out, BlocksFor(data_size) * kBlock - data_size);
  Sha256Stream sha;
  blob.Stream(0, blob.size(), [&](const char* p, size_t n) {
    sha.Update(p, n);
    OutputSet::Write(out, p, n);
  });
  OutputSet::WriteZeros(out, AreaSize(blob.size()) - sizeof(VerityFooter) - blob.size());
  VerityFooter f{};
  std::memcpy(f.magic, kVerityFooterMagic, sizeof f.magic);
  PutLe64(f.data_size, data_size);
  PutLe64(f.blob_size, blob.size());
  PutLe64(f.start_block, start_block);
  DigestInto(sha, f.blob_sha256);
  OutputSet::Write(out, &f, sizeof f);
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

// What a block list says about the data it describes.
struct ListOfData {
  bool fits = false;        // its counts fit the data
  bool had_area = false;    // it ends with the command of a verity area
  size_t commands_end = 0;  // the lines of the data, without that command
  uint64_t top = 0;         // the highest block the data's commands name
};

// Whether `line` is "new 2,<first>,<end>".
bool ParseNewRange(const std::string& line, uint64_t* first, uint64_t* end) {
  const std::string prefix = "new 2,";
  if (line.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string range = line.substr(prefix.size());
  const size_t comma = range.find(',');
  if (comma == std::string::npos) return false;
  const std::string a = range.substr(0, comma), b = range.substr(comma + 1);
  for (const std::string* s : {&a, &b})
    if (s->empty() || s->size() > 18 || s->find_first_not_of("0123456789") != std::string::npos) return false;
  *first = std::stoull(a);
  *end = std::stoull(b);
  return *end > *first;
}

// The list (`total` blocks announced) read against `data_blocks` blocks of
// data: either it describes the data alone, or its last command adds an
// area right above every block the others name and the rest of its count
// is the data's.
ListOfData DataPartOfList(const std::vector<std::string>& lines, size_t first_command, uint64_t total,
                          uint64_t data_blocks, const std::string& path) {
  ListOfData list;
  list.commands_end = lines.size();
  list.top = HighestBlock(lines, first_command, path);
  if (total == data_blocks) {
    list.fits = true;
    return list;
  }
  uint64_t first = 0, end = 0;
  if (lines.size() <= first_command || !ParseNewRange(lines.back(), &first, &end)) return list;
  std::vector<std::string> rest(lines.begin(), lines.end() - 1);
  const uint64_t top = HighestBlock(rest, first_command, path);
  if (first != top || total < end - first || total - (end - first) != data_blocks) return list;
  list.fits = list.had_area = true;
  list.commands_end = rest.size();
  list.top = top;
  return list;
}

void CheckBlob(InputFile& blob) {
  if (blob.size() == 0) throw ToolError(kExitFormat, "the verity blob is empty");
}

}  // namespace

HashTreeBuilder::HashTreeBuilder(uint64_t data_size, const std::string& path)
    : data_size_(data_size), salt_(Salt()) {
  // Empty data still has one (zero) block to hash.
  const uint64_t blocks = std::max<uint64_t>(1, BlocksFor(data_size));
  try {
    level0_.assign(BlocksFor(blocks * kDigest) * kBlock, '\0');
  } catch (const std::bad_alloc&) {
    throw ToolError(kExitIo, path + ": not enough memory for the verity hash tree (" +
                                 std::to_string(BlocksFor(blocks * kDigest) * kBlock) + " bytes)");
  }
  const unsigned cores = std::thread::hardware_concurrency();
  const unsigned count = std::min(kMaxTreeWorkers, cores > 1 ? cores - 1 : 0);
  try {
    for (unsigned i = 0; i < count; ++i) workers_.emplace_back(&HashTreeBuilder::Work, this, size_t(i));
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started share the work, or the
    // caller's thread hashes alone.
  }
  std::lock_guard<std::mutex> lock(mutex_);
  stripes_ = workers_.size();
}

HashTreeBuilder::~HashTreeBuilder() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void HashTreeBuilder::Work(size_t index) {
  Sha256Stream sha;
  uint64_t seen = 0;
  for (;;) {
    const char* data;
    size_t size, stripes;
    uint64_t first_block;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      data = job_data_;
      size = job_size_;
      first_block = job_first_block_;
      stripes = stripes_;
    }
    // Each worker takes its own stretch of the piece's blocks.
    const uint64_t blocks = BlocksFor(size);
    const size_t n = stripes;
    const uint64_t from = blocks * index / n, to = blocks * (index + 1) / n;
    HashBlocks(sha, salt_, data, size, from, to,
               reinterpret_cast<unsigned char*>(&level0_[0]) + first_block * kDigest);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --busy_;
    }
    done_.notify_all();
  }
}

void HashTreeBuilder::WaitForJob() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return busy_ == 0; });
}

void HashTreeBuilder::Feed(const char* data, size_t n) {
  if (fed_ % kBlock != 0 || n > data_size_ - fed_) throw std::logic_error("hash tree fed past its data or mid-block");
  WaitForJob();
  const uint64_t first_block = fed_ / kBlock;
  fed_ += n;
  if (workers_.empty()) {
    Sha256Stream sha;
    HashBlocks(sha, salt_, data, n, 0, BlocksFor(n),
               reinterpret_cast<unsigned char*>(&level0_[0]) + first_block * kDigest);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_data_ = data;
    job_size_ = n;
    job_first_block_ = first_block;
    busy_ = stripes_;
    ++generation_;
  }
  start_.notify_all();
  // The last bytes: no later Feed will wait for them, so wait here. Once
  // this returns no worker reads the caller's bytes any more, whatever the
  // caller does with its buffers afterwards (a partition goes on past its
  // data with an installed verity area).
  if (fed_ == data_size_) WaitForJob();
}

VerityFiles HashTreeBuilder::Finish() {
  WaitForJob();
  if (fed_ != data_size_) throw std::logic_error("hash tree finished before all its data was fed");
  if (data_size_ == 0) {
    Sha256Stream sha;
    HashBlock(sha, salt_, nullptr, 0, reinterpret_cast<unsigned char*>(&level0_[0]));
  }
  VerityFiles files;
  files.levels.push_back(std::move(level0_));
  while (files.levels.back().size() > kBlock) files.levels.push_back(LevelAbove(files.levels.back(), salt_));
  const std::string root = Sha256(salt_ + files.levels.back());
  std::reverse(files.levels.begin(), files.levels.end());
  const uint64_t blocks = BlocksFor(data_size_);
  files.table = "1 /dev/block/system /dev/block/system 4096 4096 " + std::to_string(blocks) + " " +
                std::to_string(blocks) + " sha256 " + HexLower(root) + " " + HexLower(salt_) + "\n";
  return files;
}

uint64_t VerityDataSize(InputFile& in, uint64_t offset, uint64_t length, const std::string& path) {
  Area area = FindArea(in, offset, length, path);
  return area.present ? area.data_size : length;
}

void InstallVerityArea(InputFile& image, InputFile& blob, OutputSet& out) {
  CheckBlob(blob);
  const uint64_t data_size = VerityDataSize(image, 0, image.size(), image.path());
  const uint64_t start_block = BlocksFor(data_size);
  ksout::OutputFile& file = out.Open(image.path(), start_block * kBlock + AreaSize(blob.size()));
  WriteWithArea(file, image, data_size, true, blob, start_block);
}

void InstallVerityAreaInBlockImage(InputFile& new_dat, const std::string& transfer_list, InputFile& blob,
                                   const std::string& list_path, OutputSet& out) {
  CheckBlob(blob);
  const std::string& dat_path = new_dat.path();
  std::vector<std::string> lines = SplitLines(transfer_list);
  if (lines.size() < 2) Bad(list_path, "too short for a block list");
  const uint64_t version = ParseNumber(lines[0], list_path);
  if (version < 1 || version > 4) Bad(list_path, "unknown block list version " + lines[0]);
  const size_t first_command = version == 1 ? 2 : 4;
  if (lines.size() < first_command) Bad(list_path, "block list header is incomplete");
  const uint64_t total = ParseNumber(lines[1], list_path);
  if (new_dat.size() % kBlock != 0)
    Bad(dat_path, "holds " + std::to_string(new_dat.size()) + " bytes, not whole blocks of a block image");

  uint64_t data_size = new_dat.size();
  Area area = FindArea(new_dat, 0, new_dat.size(), dat_path);
  if (area.present) {
    // The area of a block image follows whole blocks of data directly.
    if (area.data_size % kBlock != 0)
      Bad(dat_path, "verity footer gives " + std::to_string(area.data_size) +
                        " bytes of data, not whole blocks of a block image (damaged footer)");
    data_size = area.data_size;
  }
  const uint64_t data_blocks = data_size / kBlock;
  const std::string area_command =
      "new 2," + std::to_string(area.start_block) + "," + std::to_string(area.start_block + area.blocks);
  // The list as the data alone needs it: without the command of a verity
  // area, when it ends with one. Both files are replaced in one run, the
  // data file first; a run stopped between the two renames leaves a data
  // file whose area (or none) the list does not name yet. Such a pair still
  // describes the same data, and this run writes both anew.
  const ListOfData base = DataPartOfList(lines, first_command, total, data_blocks, list_path);
  const bool agree = area.present ? base.had_area && lines.back() == area_command : !base.had_area;
  if (!base.fits || (area.present && base.top != area.start_block)) {
    std::string dat_says = std::to_string(data_blocks) + " blocks of data";
    if (area.present) dat_says += " and a verity area at block " + std::to_string(area.start_block);
    Bad(list_path, "does not belong to " + dat_path + ": the data file holds " + dat_says +
                       ", the block list announces " + std::to_string(total) +
                       " blocks; unpack the package again to get the two files as it holds them");
  }
  if (!agree)
    std::printf("  %s and %s were left half replaced by an earlier run: both are written anew\n", dat_path.c_str(),
                list_path.c_str());
  lines.resize(base.commands_end);
  const uint64_t start = base.top;
  const uint64_t blocks = AreaSize(blob.size()) / kBlock;
  lines[1] = std::to_string(data_blocks + blocks);
  lines.push_back("new 2," + std::to_string(start) + "," + std::to_string(start + blocks));
  std::string list;
  for (const std::string& l : lines) list += l + "\n";

  // The area follows the data directly: the data of a block image is whole
  // blocks already.
  ksout::OutputFile& dat = out.Open(dat_path, data_size + AreaSize(blob.size()));
  WriteWithArea(dat, new_dat, data_size, false, blob, start);
  out.Add(list_path, list);
}

}  // namespace kstools
