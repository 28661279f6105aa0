#include "burn_image.h"

#include <cstring>
#include <set>

#include "burn_image_format.h"
#include "file_util.h"

namespace kstools {

namespace {

uint64_t AlignUp(uint64_t v, uint64_t align) { return (v + align - 1) / align * align; }

bool IsValidAlign(uint32_t align) {
  return align >= kBurnImageMinAlign && align <= kBurnImageMaxAlign && (align & (align - 1)) == 0;
}

// Offsets of every partition and the image size, for the canonical layout.
std::vector<uint64_t> LayOut(uint32_t align, const std::vector<uint64_t>& sizes, uint64_t* image_size) {
  std::vector<uint64_t> offsets;
  uint64_t pos = sizeof(BurnImageHeader) + sizes.size() * sizeof(BurnImageEntry);
  for (uint64_t size : sizes) {
    pos = AlignUp(pos, align);
    offsets.push_back(pos);
    pos += size;
  }
  *image_size = AlignUp(pos, align);
  return offsets;
}

[[noreturn]] void Bad(const std::string& path, const std::string& what) {
  throw ToolError(kExitFormat, path + ": not a valid burning image: " + what);
}

}  // namespace

bool IsPlainName(const std::string& name) {
  if (name.empty() || name.size() >= kPartitionNameSize || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string SerializeBurnImage(const BurnImage& image) {
  if (!IsValidAlign(image.align)) throw ToolError(kExitFormat, "alignment must be a power of two from 512 to 1048576");
  if (image.partitions.empty() || image.partitions.size() > kBurnImageMaxEntries)
    throw ToolError(kExitFormat, "an image holds 1 to 256 partitions");
  std::vector<uint64_t> sizes;
  std::set<std::string> names;
  for (const Partition& p : image.partitions) {
    if (!IsPlainName(p.name)) throw ToolError(kExitFormat, "bad partition name '" + p.name + "'");
    if (!names.insert(p.name).second) throw ToolError(kExitFormat, "partition '" + p.name + "' listed twice");
    sizes.push_back(p.data.size());
  }
  uint64_t image_size = 0;
  std::vector<uint64_t> offsets = LayOut(image.align, sizes, &image_size);

  std::string out(image_size, '\0');
  auto* table = reinterpret_cast<BurnImageEntry*>(&out[sizeof(BurnImageHeader)]);
  for (size_t i = 0; i < image.partitions.size(); ++i) {
    const Partition& p = image.partitions[i];
    BurnImageEntry& e = table[i];
    std::memcpy(e.name, p.name.data(), p.name.size());
    PutLe64(e.offset, offsets[i]);
    PutLe64(e.size, p.data.size());
    std::string digest = Sha256(p.data);
    std::memcpy(e.sha256, digest.data(), digest.size());
    std::memcpy(&out[offsets[i]], p.data.data(), p.data.size());
  }
  auto* h = reinterpret_cast<BurnImageHeader*>(&out[0]);
  std::memcpy(h->magic, kBurnImageMagic, sizeof h->magic);
  PutLe32(h->header_size, sizeof(BurnImageHeader));
  PutLe32(h->entry_size, sizeof(BurnImageEntry));
  PutLe32(h->entry_count, static_cast<uint32_t>(image.partitions.size()));
  PutLe32(h->align, image.align);
  PutLe64(h->image_size, image_size);
  std::string table_digest =
      Sha256(out.substr(sizeof(BurnImageHeader), image.partitions.size() * sizeof(BurnImageEntry)));
  std::memcpy(h->table_sha256, table_digest.data(), table_digest.size());
  return out;
}

BurnImage ParseBurnImage(const std::string& bytes, const std::string& path) {
  if (bytes.size() < sizeof(BurnImageHeader)) Bad(path, "shorter than its header");
  BurnImageHeader h;
  std::memcpy(&h, bytes.data(), sizeof h);
  if (std::memcmp(h.magic, kBurnImageMagic, sizeof h.magic) != 0) Bad(path, "no QVLBIMG1 magic");
  if (GetLe32(h.header_size) != sizeof(BurnImageHeader) || GetLe32(h.entry_size) != sizeof(BurnImageEntry))
    Bad(path, "unknown header or entry size");
  const uint32_t count = GetLe32(h.entry_count);
  if (count == 0 || count > kBurnImageMaxEntries) Bad(path, "partition count out of range");
  BurnImage image;
  image.align = GetLe32(h.align);
  if (!IsValidAlign(image.align)) Bad(path, "bad alignment");
  const uint64_t table_end = sizeof(BurnImageHeader) + uint64_t(count) * sizeof(BurnImageEntry);
  if (GetLe64(h.image_size) != bytes.size()) Bad(path, "image size field does not match the file (truncated?)");
  if (table_end > bytes.size()) Bad(path, "partition table runs past the end of the file");
  if (Sha256(bytes.substr(sizeof(BurnImageHeader), table_end - sizeof(BurnImageHeader))) !=
      std::string(reinterpret_cast<const char*>(h.table_sha256), sizeof h.table_sha256))
    Bad(path, "partition table digest does not match");

  std::vector<BurnImageEntry> entries(count);
  std::memcpy(entries.data(), bytes.data() + sizeof(BurnImageHeader), count * sizeof(BurnImageEntry));
  std::vector<uint64_t> sizes;
  for (const BurnImageEntry& e : entries) {
    uint64_t size = GetLe64(e.size);
    if (size > bytes.size()) Bad(path, "a partition is larger than the image");
    sizes.push_back(size);
  }
  uint64_t expected_size = 0;
  std::vector<uint64_t> offsets = LayOut(image.align, sizes, &expected_size);
  if (expected_size != bytes.size()) Bad(path, "partition sizes do not add up to the image size");
  std::set<std::string> names;
  uint64_t pos = table_end;
  for (uint32_t i = 0; i < count; ++i) {
    const BurnImageEntry& e = entries[i];
    std::string name(e.name, strnlen(e.name, sizeof e.name));
    if (name.size() == sizeof e.name || !IsPlainName(name)) Bad(path, "bad partition name in entry " + std::to_string(i));
    for (size_t k = name.size(); k < sizeof e.name; ++k)
      if (e.name[k] != '\0') Bad(path, "partition name of entry " + std::to_string(i) + " is not zero-padded");
    if (!names.insert(name).second) Bad(path, "partition '" + name + "' appears twice");
    if (GetLe64(e.offset) != offsets[i]) Bad(path, "partition '" + name + "' is not where the layout puts it");
    if (bytes.find_first_not_of('\0', pos) < offsets[i]) Bad(path, "non-zero bytes in a gap before '" + name + "'");
    Partition p{name, bytes.substr(offsets[i], sizes[i])};
    if (Sha256(p.data) != std::string(reinterpret_cast<const char*>(e.sha256), sizeof e.sha256))
      Bad(path, "partition '" + name + "' does not match its digest (damaged image)");
    pos = offsets[i] + sizes[i];
    image.partitions.push_back(std::move(p));
  }
  if (bytes.find_first_not_of('\0', pos) != std::string::npos) Bad(path, "non-zero bytes after the last partition");
  return image;
}

}  // namespace kstools
