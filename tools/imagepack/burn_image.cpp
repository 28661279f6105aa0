/*
 * Builds and checks burning images in one canonical layout. LayOut computes every partition offset
 * and the image size from the table size, the alignment and the partition sizes. Both
 * WriteBurnImage and ReadBurnImage use it, so the writer places data exactly where the reader
 * demands it. The writer streams each partition once, hashing as it copies, then seeks back to
 * offset 0 to fill in the table and header. The reader checks the header and table digest,
 * rebuilds the layout from the entry sizes, and streams each partition to the sink while checking
 * its digest and the zero gaps.
 */
#include "burn_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "burn_image_format.h"
#include "file_util.h"

namespace kstools {

namespace {

// Rounds up to a multiple of align; for example, AlignUp(160, 4096) is 4096, and a value that is
// already aligned stays as it is.
uint64_t AlignUp(uint64_t v, uint64_t align) { return (v + align - 1) / align * align; }

bool IsValidAlign(uint32_t align) {
  // align & (align - 1) clears the lowest set bit, so it is zero only for powers of two: 4096
  // passes, 3000 does not.
  return align >= kBurnImageMinAlign && align <= kBurnImageMaxAlign && (align & (align - 1)) == 0;
}

// The 64-byte header plus 96 bytes per entry; for example, two entries end at byte 256.
uint64_t TableEnd(uint64_t count) { return sizeof(BurnImageHeader) + count * sizeof(BurnImageEntry); }

// Offsets of every partition and the image size, for the canonical layout.
std::vector<uint64_t> LayOut(uint32_t align, const std::vector<uint64_t>& sizes, uint64_t* image_size) {
  std::vector<uint64_t> offsets;
  // Worked example: align 4096 and sizes {100, 5000}. The table ends at 256, so the first
  // partition sits at 4096 and ends at 4196. The second sits at 8192 and ends at 13192, which
  // gives an image size of 16384.
  uint64_t pos = TableEnd(sizes.size());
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
  // The limit is one below kPartitionNameSize, so a stored name always keeps at least one zero
  // byte. A leading dot rules out '.' and '..'.
  if (name.empty() || name.size() >= kPartitionNameSize || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

uint64_t WriteBurnImage(uint32_t align, const std::vector<PartitionSource>& parts, OutputSet& set,
                        const std::string& path) {
  // Alignment, count and names are all checked before set.Open, so a refused request leaves no
  // temporary.
  if (!IsValidAlign(align)) throw ToolError(kExitFormat, "alignment must be a power of two from 512 to 1048576");
  if (parts.empty() || parts.size() > kBurnImageMaxEntries)
    throw ToolError(kExitFormat, "an image holds 1 to 256 partitions");
  std::vector<uint64_t> sizes;
  std::set<std::string> names;
  for (const PartitionSource& p : parts) {
    if (!IsPlainName(p.name)) throw ToolError(kExitFormat, "bad partition name '" + p.name + "'");
    if (!names.insert(p.name).second) throw ToolError(kExitFormat, "partition '" + p.name + "' listed twice");
    // The size read here fixes the layout; the copy below streams exactly this many bytes.
    sizes.push_back(p.file->size());
  }
  uint64_t image_size = 0;
  const std::vector<uint64_t> offsets = LayOut(align, sizes, &image_size);

  ksout::OutputFile& out = set.Open(path, image_size);
  std::vector<BurnImageEntry> table(parts.size());
  // Zeroing the table makes the name padding zero, which the reader requires, and keeps the table
  // digest reproducible.
  std::memset(table.data(), 0, table.size() * sizeof(BurnImageEntry));
  // Room for the header and the table, written last.
  uint64_t pos = TableEnd(parts.size());
  // Placeholder zeros cover the header and table; they are overwritten after the loop, once the
  // digests are known.
  OutputSet::WriteZeros(out, pos);
  for (size_t i = 0; i < parts.size(); ++i) {
    // The zero gap runs from the end of the previous partition (or of the table) to this
    // partition's aligned offset.
    OutputSet::WriteZeros(out, offsets[i] - pos);
    Sha256Stream sha;
    parts[i].file->Stream(0, sizes[i], [&](const char* p, size_t n) {
      sha.Update(p, n);
      OutputSet::Write(out, p, n);
    });
    // A file that grew or was written while it was copied is refused; its
    // buffers serve the next partition.
    parts[i].file->Close();
    BurnImageEntry& e = table[i];
    // IsPlainName keeps the name under 48 bytes, so the zeroed rest of the field ends it.
    std::memcpy(e.name, parts[i].name.data(), parts[i].name.size());
    PutLe64(e.offset, offsets[i]);
    PutLe64(e.size, sizes[i]);
    const std::string digest = Digest(sha);
    std::memcpy(e.sha256, digest.data(), digest.size());
    pos = offsets[i] + sizes[i];
  }
  // Trailing zeros pad the image to image_size, a multiple of align, as LayOut computed.
  OutputSet::WriteZeros(out, image_size - pos);

  BurnImageHeader h;
  std::memset(&h, 0, sizeof h);
  std::memcpy(h.magic, kBurnImageMagic, sizeof h.magic);
  PutLe32(h.header_size, sizeof(BurnImageHeader));
  PutLe32(h.entry_size, sizeof(BurnImageEntry));
  PutLe32(h.entry_count, static_cast<uint32_t>(parts.size()));
  PutLe32(h.align, align);
  PutLe64(h.image_size, image_size);
  Sha256Stream table_sha;
  table_sha.Update(table.data(), table.size() * sizeof(BurnImageEntry));
  const std::string table_digest = Digest(table_sha);
  std::memcpy(h.table_sha256, table_digest.data(), table_digest.size());
  // Seek back so the header and table overwrite the placeholder zeros, in order from offset 0.
  if (fseeko(out.file(), 0, SEEK_SET) != 0)
    throw ToolError(kExitIo, "cannot write " + path + ": " + std::strerror(errno));
  OutputSet::Write(out, &h, sizeof h);
  OutputSet::Write(out, table.data(), table.size() * sizeof(BurnImageEntry));
  return image_size;
}

uint32_t ReadBurnImage(InputFile& in, PartitionSink& sink) {
  const std::string& path = in.path();
  const uint64_t file_size = in.size();
  // Header fields are checked before anything they describe is read; each rejection names the
  // image.
  if (file_size < sizeof(BurnImageHeader)) Bad(path, "shorter than its header");
  BurnImageHeader h;
  in.ReadAt(0, &h, sizeof h);
  if (std::memcmp(h.magic, kBurnImageMagic, sizeof h.magic) != 0) Bad(path, "no QVLBIMG1 magic");
  if (GetLe32(h.header_size) != sizeof(BurnImageHeader) || GetLe32(h.entry_size) != sizeof(BurnImageEntry))
    Bad(path, "unknown header or entry size");
  const uint32_t count = GetLe32(h.entry_count);
  if (count == 0 || count > kBurnImageMaxEntries) Bad(path, "partition count out of range");
  const uint32_t align = GetLe32(h.align);
  if (!IsValidAlign(align)) Bad(path, "bad alignment");
  const uint64_t table_end = TableEnd(count);
  // The size field is compared with the real file first, so a truncated image is reported as such.
  // With count at most 256, TableEnd stays small.
  if (GetLe64(h.image_size) != file_size) Bad(path, "image size field does not match the file (truncated?)");
  if (table_end > file_size) Bad(path, "partition table runs past the end of the file");
  std::vector<BurnImageEntry> entries(count);
  in.ReadAt(sizeof(BurnImageHeader), entries.data(), count * sizeof(BurnImageEntry));
  Sha256Stream table_sha;
  table_sha.Update(entries.data(), count * sizeof(BurnImageEntry));
  // The table digest covers every entry byte: names, offsets, sizes and partition digests alike.
  if (Digest(table_sha) != std::string(reinterpret_cast<const char*>(h.table_sha256), sizeof h.table_sha256))
    Bad(path, "partition table digest does not match");

  std::vector<uint64_t> sizes;
  for (const BurnImageEntry& e : entries) {
    uint64_t size = GetLe64(e.size);
    // A size beyond the file cannot fit in it and is refused before the layout is computed.
    if (size > file_size) Bad(path, "a partition is larger than the image");
    sizes.push_back(size);
  }
  uint64_t expected_size = 0;
  const std::vector<uint64_t> offsets = LayOut(align, sizes, &expected_size);
  // The sizes alone must rebuild this file's exact layout, so each stored offset needs only an
  // equality check below.
  if (expected_size != file_size) Bad(path, "partition sizes do not add up to the image size");
  std::set<std::string> names;
  uint64_t pos = table_end;
  for (uint32_t i = 0; i < count; ++i) {
    const BurnImageEntry& e = entries[i];
    std::string name(e.name, strnlen(e.name, sizeof e.name));
    // strnlen stops at 48 when the field has no zero byte; such a name fills the whole field and
    // is refused.
    if (name.size() == sizeof e.name || !IsPlainName(name)) Bad(path, "bad partition name in entry " + std::to_string(i));
    // Every byte after the terminator must be zero, as the writer leaves it.
    for (size_t k = name.size(); k < sizeof e.name; ++k)
      if (e.name[k] != '\0') Bad(path, "partition name of entry " + std::to_string(i) + " is not zero-padded");
    if (!names.insert(name).second) Bad(path, "partition '" + name + "' appears twice");
    if (GetLe64(e.offset) != offsets[i]) Bad(path, "partition '" + name + "' is not where the layout puts it");
    if (!AllZero(in, pos, offsets[i] - pos)) Bad(path, "non-zero bytes in a gap before '" + name + "'");
    // The sink receives the bytes before the digest is verified; a mismatch throws only after the
    // sink has seen them.
    sink.Begin(name, offsets[i], sizes[i]);
    Sha256Stream sha;
    in.Stream(offsets[i], sizes[i], [&](const char* p, size_t n) {
      sink.Piece(p, n);
      sha.Update(p, n);
    });
    if (Digest(sha) != std::string(reinterpret_cast<const char*>(e.sha256), sizeof e.sha256))
      Bad(path, "partition '" + name + "' does not match its digest (damaged image)");
    sink.End();
    pos = offsets[i] + sizes[i];
  }
  // Padding after the last partition, up to the image end, must be zero too.
  if (!AllZero(in, pos, file_size - pos)) Bad(path, "non-zero bytes after the last partition");
  return align;
}

}  // namespace kstools
