// The "newc" cpio archive (magic "070701"), the form Android ramdisks take,
// and its checksummed twin "070702". Each entry is a 110-byte ASCII header
// (the magic and 13 fields of eight hexadecimal digits), the name with its
// NUL, zeros up to a multiple of 4, the data, zeros up to a multiple of 4.
// The entry named "TRAILER!!!" ends the archive.
//
// mkbootfs writes these headers and the ramdisk check reads them, both
// through this struct.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ksfmt {

constexpr char kNewcMagic[6] = {'0', '7', '0', '7', '0', '1'};
constexpr char kNewcCrcMagic[6] = {'0', '7', '0', '7', '0', '2'};

// The name of the entry that ends every newc archive.
constexpr char kNewcTrailerName[] = "TRAILER!!!";

// The file type bits of the mode field (the values cpio stores, whatever
// the host's own).
constexpr uint32_t kNewcTypeMask = 0170000;
constexpr uint32_t kNewcTypeLink = 0120000;

struct NewcHeader {
  char magic[6];
  char ino[8];
  char mode[8];
  char uid[8];
  char gid[8];
  char nlink[8];
  char mtime[8];
  char filesize[8];
  char dev_major[8];
  char dev_minor[8];
  char rdev_major[8];
  char rdev_minor[8];
  char namesize[8];   // with the name's NUL
  char check[8];      // 0 in "070701" archives
};
static_assert(sizeof(NewcHeader) == 110, "a newc header is 110 bytes");
static_assert(offsetof(NewcHeader, ino) == 6 && offsetof(NewcHeader, filesize) == 54 &&
                  offsetof(NewcHeader, namesize) == 94 && offsetof(NewcHeader, check) == 102,
              "newc header field offsets");

// The header's fields as numbers.
struct NewcFields {
  uint32_t ino = 0;
  uint32_t mode = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint32_t nlink = 0;
  uint32_t mtime = 0;
  uint32_t filesize = 0;
  uint32_t dev_major = 0;
  uint32_t dev_minor = 0;
  uint32_t rdev_major = 0;
  uint32_t rdev_minor = 0;
  uint32_t namesize = 0;
  uint32_t check = 0;
};

// A "070701" header of these fields, each as eight upper-case hexadecimal digits.
NewcHeader MakeNewcHeader(const NewcFields& fields);

// True when the header starts with "070701" or "070702".
bool HasNewcMagic(const NewcHeader& header);

// The 13 fields of a header (its magic is not looked at); false when one of
// them is not eight hexadecimal digits of either case.
bool ParseNewcHeader(const NewcHeader& header, NewcFields* fields);

// An archive offset rounded up to the 4-byte steps of the format.
inline size_t NewcAlign(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

}  // namespace ksfmt
