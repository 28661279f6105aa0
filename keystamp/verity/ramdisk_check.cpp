#include "ramdisk_check.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <vector>

namespace verity {

namespace {

// newc ("070701") and its checksummed twin ("070702"): a 110-byte ASCII
// header of the magic and 13 eight-digit hexadecimal fields, the name with
// its NUL, padding to 4 bytes, the data, padding to 4 bytes.
constexpr size_t kHeaderSize = 110;
constexpr size_t kFieldCount = 13;
enum Field { kIno, kMode, kUid, kGid, kNlink, kMtime, kFileSize, kDevMajor, kDevMinor,
             kRdevMajor, kRdevMinor, kNameSize, kCheck };
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kTypeLink = 0120000;
const char kTrailer[] = "TRAILER!!!";

size_t Align4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

bool ParseHex8(const char* p, uint32_t* value) {
  uint32_t v = 0;
  for (int i = 0; i < 8; ++i) {
    const char c = p[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

// The name's steps without empty and "." steps; false when one is "..".
bool SplitName(const std::string& name, std::vector<std::string>* steps) {
  std::stringstream in(name);
  std::string step;
  while (std::getline(in, step, '/')) {
    if (step.empty() || step == ".") continue;
    if (step == "..") return false;
    steps->push_back(step);
  }
  return true;
}

std::string Join(const std::vector<std::string>& steps, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += '/';
    out += steps[i];
  }
  return out;
}

bool Fail(std::string* reason, const std::string& text) {
  if (reason) *reason = text;
  return false;
}

}  // namespace

bool CheckRamdiskBytes(const std::string& bytes, const std::string& what, std::string* reason) {
  std::set<std::string> links;
  std::vector<std::vector<std::string>> names;
  size_t pos = 0;
  for (;;) {
    if (bytes.size() - pos < kHeaderSize)
      return Fail(reason, what + ": truncated cpio header at offset " + std::to_string(pos));
    const char* h = bytes.data() + pos;
    if (bytes.compare(pos, 6, "070701") != 0 && bytes.compare(pos, 6, "070702") != 0)
      return Fail(reason, what + ": not a newc cpio archive (offset " + std::to_string(pos) + ")");
    uint32_t f[kFieldCount];
    for (size_t i = 0; i < kFieldCount; ++i)
      if (!ParseHex8(h + 6 + 8 * i, &f[i]))
        return Fail(reason, what + ": bad cpio header at offset " + std::to_string(pos));
    const size_t nameSize = f[kNameSize];
    if (nameSize < 2 || bytes.size() - pos - kHeaderSize < nameSize)
      return Fail(reason, what + ": bad name size at offset " + std::to_string(pos));
    const std::string name(h + kHeaderSize, nameSize - 1);
    if (h[kHeaderSize + nameSize - 1] != '\0' || name.find('\0') != std::string::npos)
      return Fail(reason, what + ": entry name without its end at offset " + std::to_string(pos));
    const size_t dataStart = Align4(pos + kHeaderSize + nameSize);
    if (dataStart > bytes.size() || bytes.size() - dataStart < f[kFileSize])
      return Fail(reason, what + ": entry '" + name + "' runs past the end of the archive");
    pos = Align4(dataStart + f[kFileSize]);
    if (pos > bytes.size()) pos = bytes.size();
    if (name == kTrailer) break;
    if (name[0] == '/') return Fail(reason, what + ": absolute entry name '" + name + "'");
    std::vector<std::string> steps;
    if (!SplitName(name, &steps)) return Fail(reason, what + ": entry name with '..': '" + name + "'");
    if (steps.empty()) continue;  // "." itself: the rootfs folder
    if ((f[kMode] & kTypeMask) == kTypeLink) links.insert(Join(steps, steps.size()));
    names.push_back(steps);
  }
  // Whatever the order of the entries: nothing may lie below a link.
  for (const std::vector<std::string>& steps : names)
    for (size_t n = 1; n < steps.size(); ++n)
      if (links.count(Join(steps, n)))
        return Fail(reason, what + ": entry '" + Join(steps, steps.size()) +
                                "' lies below the symbolic link '" + Join(steps, n) + "'");
  return true;
}

bool CheckRamdiskArchive(const std::string& path, std::string* reason) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(reason, path + ": cannot be opened");
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Fail(reason, path + ": cannot be read");
  return CheckRamdiskBytes(bytes, path, reason);
}

}  // namespace verity
