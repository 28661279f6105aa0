/*
 * Builds a newc cpio archive in memory from a folder tree. AddTree walks the tree depth first in
 * sorted name order and stats each entry without following links. NewcWriter appends each entry's
 * header, NUL-terminated name and data, each padded to alignment, and numbers inodes from 300000.
 * NewcArchiveOfTree checks the root, runs the walk, and ends with Finish, which appends the
 * trailer entry. Any problem is a ToolError carrying kExitIo or kExitFormat.
 */
#include "newc_writer.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "file_util.h"
#include "ks_formats/newc.h"

namespace kstools {

namespace {

class NewcWriter {
 public:
  void Add(const std::string& name, uint32_t mode, uint32_t nlink, uint32_t rdev_major, uint32_t rdev_minor,
           const std::string& data) {
    ksfmt::NewcFields f;
    // The trailer gets inode 0 and uses up no number, so real entries get 300000, 300001 and so
    // on, in the order Add is called.
    f.ino = name == ksfmt::kNewcTrailerName ? 0u : next_inode_++;
    f.mode = mode;
    f.nlink = nlink;
    f.filesize = static_cast<uint32_t>(data.size());
    f.rdev_major = rdev_major;
    f.rdev_minor = rdev_minor;
    // Counts the NUL written after the name, so "init" gives 5.
    f.namesize = static_cast<uint32_t>(name.size() + 1);
    const ksfmt::NewcHeader header = ksfmt::MakeNewcHeader(f);
    out_.append(reinterpret_cast<const char*>(&header), sizeof header);
    out_ += name;
    out_ += '\0';
    // Pads after the name and again after the data, with NUL bytes, up to the length NewcAlign
    // gives for the bytes so far.
    Pad();
    out_ += data;
    Pad();
  }
  std::string Finish() {
    // Must come once, after every entry: a reader stops at this entry.
    Add(ksfmt::kNewcTrailerName, 0, 1, 0, 0, "");
    return out_;
  }

 private:
  void Pad() { out_.append(ksfmt::NewcAlign(out_.size()) - out_.size(), '\0'); }
  std::string out_;
  uint32_t next_inode_ = 300000;
};

std::vector<std::string> SortedEntries(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) throw ToolError(kExitIo, "cannot open folder " + dir);
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  // Sorting makes the archive order independent of readdir order, which keeps the bytes the same
  // for the same tree.
  std::sort(names.begin(), names.end());
  return names;
}

void AddTree(NewcWriter& w, const std::string& root, const std::string& rel) {
  // An empty rel means the root itself; entry paths stay relative to root.
  for (const std::string& name : SortedEntries(rel.empty() ? root : root + "/" + rel)) {
    const std::string entry = rel.empty() ? name : rel + "/" + name;
    const std::string path = root + "/" + entry;
    struct stat st;
    // lstat, so a symbolic link is archived as a link and not followed.
    if (lstat(path.c_str(), &st) != 0) throw ToolError(kExitIo, "cannot stat " + path);
    const uint32_t mode = static_cast<uint32_t>(st.st_mode);
    if (entry.size() > 4000) throw ToolError(kExitFormat, "path too long: " + path);
    // A reader stops at the entry of this name: whatever came after it in
    // the archive would be lost without a word.
    if (entry == ksfmt::kNewcTrailerName)
      throw ToolError(kExitFormat, path + ": the name " + ksfmt::kNewcTrailerName + " marks the end of a cpio archive");
    if (S_ISDIR(st.st_mode)) {
      // A folder is added before its contents, with nlink 2, and then walked with its own path as
      // rel.
      w.Add(entry, mode, 2, 0, 0, "");
      AddTree(w, root, entry);
    } else if (S_ISREG(st.st_mode)) {
      std::string data = ReadWholeFile(path);
      // The filesize field is 32 bits wide.
      if (data.size() > 0xFFFFFFFFu) throw ToolError(kExitFormat, path + " is too large for a cpio archive");
      w.Add(entry, mode, 1, 0, 0, data);
    } else if (S_ISLNK(st.st_mode)) {
      // One byte more than st_size, so a target that grew since lstat fills the buffer and is
      // refused instead of being cut short.
      std::vector<char> target(static_cast<size_t>(st.st_size) + 1);
      ssize_t n = readlink(path.c_str(), target.data(), target.size());
      if (n < 0 || static_cast<size_t>(n) >= target.size()) throw ToolError(kExitIo, "cannot read link " + path);
      w.Add(entry, mode, 1, 0, 0, std::string(target.data(), static_cast<size_t>(n)));
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode)) {
      // Device and fifo nodes carry no data, only the major and minor numbers from st_rdev.
      w.Add(entry, mode, 1, major(st.st_rdev), minor(st.st_rdev), "");
    } else {
      throw ToolError(kExitFormat, path + " is neither a file, a folder, a link nor a device node");
    }
  }
}

}  // namespace

std::string NewcArchiveOfTree(const std::string& root) {
  if (!IsDirectory(root)) throw ToolError(kExitIo, "rootfs folder " + root + " does not exist");
  NewcWriter w;
  AddTree(w, root, "");
  return w.Finish();
}

}  // namespace kstools
