// The shared layouts against bytes written out by hand: a newc header as
// cpio stores it, and little-endian fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ks_formats/le_bytes.h"
#include "ks_formats/newc.h"

namespace {

using ksfmt::NewcFields;
using ksfmt::NewcHeader;

// The header's raw bytes as a string, to compare with the hand-written text.
std::string Text(const NewcHeader& h) { return std::string(reinterpret_cast<const char*>(&h), sizeof h); }

NewcHeader FromText(const std::string& text) {
  NewcHeader h;
  EXPECT_EQ(text.size(), sizeof h);
  std::memcpy(&h, text.data(), sizeof h);
  return h;
}

// A symbolic link "charger" -> "/init" as the ramdisk writer stores it.
const std::string kLinkHeader =
    "070701"
    "000493E0"   // ino 300000
    "0000A1FF"   // mode 0120777
    "00000000" "00000000"
    "00000001"   // nlink
    "00000000"
    "00000005"   // filesize: the target
    "00000000" "00000000"
    "00000003" "00000004"   // rdev 3:4
    "00000008"   // namesize "charger" + NUL
    "00000000";

// The fields kLinkHeader spells: 300000 is 0x493E0, and 0120777 is 0xA1FF.
NewcFields LinkFields() {
  NewcFields f;
  f.ino = 300000;
  f.mode = 0120777;
  f.nlink = 1;
  f.filesize = 5;
  f.rdev_major = 3;
  f.rdev_minor = 4;
  f.namesize = 8;
  return f;
}

TEST(Newc, HeaderTextMatchesTheFormatBothWays) {
  EXPECT_EQ(Text(ksfmt::MakeNewcHeader(LinkFields())), kLinkHeader);

  NewcFields f;
  ASSERT_TRUE(ksfmt::ParseNewcHeader(FromText(kLinkHeader), &f));
  EXPECT_EQ(f.ino, 300000u);
  EXPECT_EQ(f.mode & ksfmt::kNewcTypeMask, ksfmt::kNewcTypeLink);
  EXPECT_EQ(f.filesize, 5u);
  EXPECT_EQ(f.rdev_major, 3u);
  EXPECT_EQ(f.rdev_minor, 4u);
  EXPECT_EQ(f.namesize, 8u);
  // Parsing and then rebuilding gives the same bytes, so no field is lost in the round trip.
  EXPECT_EQ(Text(ksfmt::MakeNewcHeader(f)), kLinkHeader);

  // Every field at its largest, written in lower case by another cpio.
  std::string high = "070702" + std::string(13 * 8, 'f');
  // The 6-byte magic is followed by 13 fields of 8 digits (110 bytes), and the last of them,
  // check, parses to the maximum too.
  ASSERT_TRUE(ksfmt::ParseNewcHeader(FromText(high), &f));
  EXPECT_EQ(f.ino, 0xFFFFFFFFu);
  EXPECT_EQ(f.check, 0xFFFFFFFFu);
}

TEST(Newc, RefusesABadDigitInAnyFieldAndForeignMagics) {
  // Stepping by 7 from offset 6 puts the bad digit in each of the 13 fields, at shifting positions
  // within them, and never touches the magic.
  for (size_t at = 6; at < sizeof(NewcHeader); at += 7) {
    for (const char bad : {'g', ' ', '\0', '-'}) {
      std::string text = kLinkHeader;
      text[at] = bad;
      NewcFields f;
      EXPECT_FALSE(ksfmt::ParseNewcHeader(FromText(text), &f)) << "offset " << at << " '" << bad << "'";
    }
  }
  const struct {
    const char* magic;
    bool newc;
  } magics[] = {{"070701", true}, {"070702", true}, {"070707", false}, {"070700", false}, {"\x71\xc7" "0701", false}};
  for (const auto& m : magics) {
    std::string text = kLinkHeader;
    text.replace(0, 6, m.magic, 6);
    EXPECT_EQ(ksfmt::HasNewcMagic(FromText(text)), m.newc) << m.magic;
  }
}

TEST(Newc, AlignsToFourByteSteps) {
  // Sizes round up to the next multiple of 4. The 110-byte header becomes 112, 121 becomes 124,
  // and multiples stay as they are.
  const size_t cases[][2] = {{0, 0}, {1, 4}, {3, 4}, {4, 4}, {110, 112}, {118, 120}, {121, 124}};
  for (const auto& c : cases) EXPECT_EQ(ksfmt::NewcAlign(c[0]), c[1]) << c[0];
}

TEST(LeBytes, FieldsAreStoredLowByteFirst) {
  // The top byte 0x88 has its high bit set, so a read that sign-extended it would not give the
  // expected values.
  const unsigned char bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
  EXPECT_EQ(ksfmt::GetLe16(bytes), 0x0201u);
  EXPECT_EQ(ksfmt::GetLe32(bytes), 0x04030201u);
  EXPECT_EQ(ksfmt::GetLe32(bytes + 4), 0x88070605u);
  EXPECT_EQ(ksfmt::GetLe64(bytes), 0x8807060504030201ull);

  unsigned char out[8] = {};
  ksfmt::PutLe64(out, 0x8807060504030201ull);
  EXPECT_EQ(std::memcmp(out, bytes, 8), 0);
  // The 0xEE fill shows that PutLe32 and PutLe16 write only their 4 and 2 bytes, leaving bytes 6
  // and 7 alone.
  std::memset(out, 0xEE, sizeof out);
  ksfmt::PutLe32(out, 0x04030201u);
  ksfmt::PutLe16(out + 4, 0x0605u);
  const unsigned char expected[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xEE, 0xEE};
  EXPECT_EQ(std::memcmp(out, expected, 8), 0);
}

}  // namespace
