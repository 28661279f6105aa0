// The check a boot ramdisk passes before cpio extracts it into the work
// folder. A ramdisk comes with the package the operator chose, so its names
// are outside input: an absolute name, a ".." step or a name below one of the
// archive's own symbolic links would make cpio write outside the rootfs
// folder (Android ramdisks link into /sys, /proc and such).
#pragma once

#include <string>

namespace verity {

// Reads the newc cpio archive at `path` whole and checks every entry name.
// True when all are safe to extract; otherwise false with the reason, naming
// the entry, in *reason.
bool CheckRamdiskArchive(const std::string& path, std::string* reason);

// The same over bytes already in memory (`what` names them in the reason).
bool CheckRamdiskBytes(const std::string& bytes, const std::string& what, std::string* reason);

}  // namespace verity
