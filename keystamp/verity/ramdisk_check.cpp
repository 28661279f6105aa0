/*
 * Walks a newc cpio archive held in memory entry by entry, checking that each header, name and
 * data span lies within the bytes, and rejects names that are absolute, contain a ".." step or lie
 * below a symbolic link declared in the same archive. SplitName reduces each name to its steps and
 * Join rebuilds them, so links and name prefixes are compared in one form. CheckRamdiskArchive
 * only reads the file whole and hands its bytes on; Fail stores the reason only when a pointer is
 * given and always returns false.
 */
#include "ramdisk_check.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <vector>

#include "ks_formats/newc.h"

namespace verity {

namespace {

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
    ksfmt::NewcHeader header;
    // pos never exceeds bytes.size() (see the clamp below), so this subtraction cannot wrap.
    if (bytes.size() - pos < sizeof header)
      return Fail(reason, what + ": truncated cpio header at offset " + std::to_string(pos));
    std::memcpy(&header, bytes.data() + pos, sizeof header);
    if (!ksfmt::HasNewcMagic(header))
      return Fail(reason, what + ": not a newc cpio archive (offset " + std::to_string(pos) + ")");
    ksfmt::NewcFields f;
    if (!ksfmt::ParseNewcHeader(header, &f))
      return Fail(reason, what + ": bad cpio header at offset " + std::to_string(pos));
    const size_t nameAt = pos + sizeof header;
    const size_t nameSize = f.namesize;
    // namesize counts the closing NUL, so 2 is the shortest name of one character.
    if (nameSize < 2 || bytes.size() - nameAt < nameSize)
      return Fail(reason, what + ": bad name size at offset " + std::to_string(pos));
    const std::string name(bytes.data() + nameAt, nameSize - 1);
    if (bytes[nameAt + nameSize - 1] != '\0' || name.find('\0') != std::string::npos)
      return Fail(reason, what + ": entry name without its end at offset " + std::to_string(pos));
    const size_t dataStart = ksfmt::NewcAlign(nameAt + nameSize);
    if (dataStart > bytes.size() || bytes.size() - dataStart < f.filesize)
      return Fail(reason, what + ": entry '" + name + "' runs past the end of the archive");
    // The last entry's padding may be cut off by the end of the bytes; clamping keeps pos in
    // range, and another loop turn then fails as a truncated header.
    pos = ksfmt::NewcAlign(dataStart + f.filesize);
    if (pos > bytes.size()) pos = bytes.size();
    // Bytes after the trailer entry are not examined.
    if (name == ksfmt::kNewcTrailerName) break;
    // name has at least one character here, since namesize was at least 2.
    if (name[0] == '/') return Fail(reason, what + ": absolute entry name '" + name + "'");
    std::vector<std::string> steps;
    if (!SplitName(name, &steps)) return Fail(reason, what + ": entry name with '..': '" + name + "'");
    if (steps.empty()) continue;  // "." itself: the rootfs folder
    // The link is stored in joined form, so "sys//./block" and "sys/block" are the same link.
    if ((f.mode & ksfmt::kNewcTypeMask) == ksfmt::kNewcTypeLink) links.insert(Join(steps, steps.size()));
    names.push_back(steps);
  }
  // Whatever the order of the entries: nothing may lie below a link.
  for (const std::vector<std::string>& steps : names)
    for (size_t n = 1; n < steps.size(); ++n)
      if (links.count(Join(steps, n)))
        return Fail(reason, what + ": entry '" + Join(steps, steps.size()) +
                                "' lies below the symbolic link '" + Join(steps, n) + "'");
  // Only proper prefixes were checked, so a link never matches itself; link "etc" with entry
  // "etc/init.rc" fails at prefix length 1 whichever came first.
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
