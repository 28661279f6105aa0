/*
 * Converts newc headers between their ASCII form and numbers. The kFields table pairs each text
 * field of NewcHeader with its number in NewcFields, in stored order, so MakeNewcHeader and
 * ParseNewcHeader walk the same list through member pointers. Parsing fills a local copy and
 * writes *fields only when all 13 fields parse.
 */
#include "newc.h"

#include <cstring>

namespace ksfmt {

namespace {

// Every header field beside its number, in the order they are stored.
struct FieldPair {
  char (NewcHeader::*text)[8];
  uint32_t NewcFields::*value;
};
// A field added to both structs also needs a row here; the static_assert below checks only the row
// count.
constexpr FieldPair kFields[] = {
    {&NewcHeader::ino, &NewcFields::ino},
    {&NewcHeader::mode, &NewcFields::mode},
    {&NewcHeader::uid, &NewcFields::uid},
    {&NewcHeader::gid, &NewcFields::gid},
    {&NewcHeader::nlink, &NewcFields::nlink},
    {&NewcHeader::mtime, &NewcFields::mtime},
    {&NewcHeader::filesize, &NewcFields::filesize},
    {&NewcHeader::dev_major, &NewcFields::dev_major},
    {&NewcHeader::dev_minor, &NewcFields::dev_minor},
    {&NewcHeader::rdev_major, &NewcFields::rdev_major},
    {&NewcHeader::rdev_minor, &NewcFields::rdev_minor},
    {&NewcHeader::namesize, &NewcFields::namesize},
    {&NewcHeader::check, &NewcFields::check},
};
static_assert(sizeof kFields / sizeof kFields[0] == 13, "a newc header has 13 numeric fields");

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

NewcHeader MakeNewcHeader(const NewcFields& fields) {
  static const char kDigits[] = "0123456789ABCDEF";
  NewcHeader header;
  std::memcpy(header.magic, kNewcMagic, sizeof header.magic);
  for (const FieldPair& f : kFields) {
    char* text = header.*f.text;
    const uint32_t value = fields.*f.value;
    // The most significant digit comes first: 0x1A4 gives five '0's and then '1', 'A', '4', which
    // is "000001A4".
    for (int i = 0; i < 8; ++i) text[i] = kDigits[(value >> (28 - 4 * i)) & 15];
  }
  return header;
}

bool HasNewcMagic(const NewcHeader& header) {
  return std::memcmp(header.magic, kNewcMagic, sizeof header.magic) == 0 ||
         std::memcmp(header.magic, kNewcCrcMagic, sizeof header.magic) == 0;
}

bool ParseNewcHeader(const NewcHeader& header, NewcFields* fields) {
  NewcFields parsed;
  for (const FieldPair& f : kFields) {
    const char* text = header.*f.text;
    uint32_t value = 0;
    for (int i = 0; i < 8; ++i) {
      const int digit = HexDigit(text[i]);
      // One bad digit rejects the whole header and leaves *fields untouched.
      if (digit < 0) return false;
      // Eight digits shift in exactly 32 bits, so nothing overflows: "0000FFFF" gives 65535.
      value = (value << 4) | static_cast<uint32_t>(digit);
    }
    parsed.*f.value = value;
  }
  *fields = parsed;
  return true;
}

}  // namespace ksfmt
