// mkbootfs.exe <rootfs folder>: packs the folder into "ramdisk.cpio" in the
// working folder (a newc cpio archive, newc_writer.h), as the dm-verity
// pages expect before they compress it. Diagnostics go to standard error,
// the channel the workflow logs. Exit codes: 0 written, 1 wrong arguments,
// 2 an entry that cannot be archived, 3 file error (nothing is left behind).
#include <cstdio>
#include <string>

#include "file_util.h"
#include "newc_writer.h"
#include "tool_main.h"

namespace kstools {
namespace {

int Main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkbootfs.exe <rootfs folder>   (writes ramdisk.cpio in the working folder)\n");
    return kExitUsage;
  }
  std::string archive = NewcArchiveOfTree(argv[1]);
  WriteFileAtomic("ramdisk.cpio", archive);
  std::fprintf(stderr, "mkbootfs.exe: ramdisk.cpio (%zu bytes) from %s\n", archive.size(), argv[1]);
  return kExitOk;
}

}  // namespace
}  // namespace kstools

int main(int argc, char** argv) { return kstools::RunTool("mkbootfs.exe", stderr, argc, argv, kstools::Main); }
