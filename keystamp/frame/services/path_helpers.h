// Path helpers every workflow shares: the plain-ASCII test of chosen paths,
// the removal of a work folder, and the search for an unpacked partition.
#pragma once

#include <QString>

namespace ks {

// True when every character of `path` up to its end (or a NUL character) is
// 7-bit ASCII. The empty path is accepted.
bool IsEnglishPath(const QString& path);

// What a path chosen as an input names. Only a regular file (or a link to
// one) that can be read is an input: a FIFO or a device would block the
// tool that reads it, a folder has no bytes to read.
enum class InputFileState { kReadable, kMissing, kNotRegular, kUnreadable };
InputFileState CheckInputFile(const QString& path);

// Removes the folder `path` with everything in it, hidden entries included.
// A symbolic link is removed itself and never followed (an unpacked ramdisk
// holds links to /sys and such), and only the given folder goes, never its
// parents. Refuses an empty or relative path, the root folder and a path that
// is itself a link. A folder without owner rights is given them so its
// entries can go. True when the folder is gone (or never existed).
bool RemoveDirTree(const QString& path);

// Absolute path of the first file of `dir` (by name, ignoring case) whose
// suffix, after the last dot, is "PARTITION" and whose base name, before the
// first dot, starts with `prefix`, both ignoring case. Links and hidden files
// are not looked at. Empty when there is none or `dir` does not exist.
QString FindPartitionFile(const QString& dir, const QString& prefix);

}  // namespace ks
