/*
 * Builds the 512-byte password and customer-ID efuse patterns and writes them out. For a password,
 * qvl_mk_password_run checks the length and option, draws a random salt and calls
 * qvl_password_pattern. That function chains SHA-224 rounds into a 32-byte record and places it,
 * with the option's kind value and efuse bits, into the pattern. A customer ID is parsed as a hex
 * number or kept as text. Both commands end in write_pattern.
 */
#include "id_patterns.h"

#include <mbedtls/platform_util.h>
#include <mbedtls/sha256.h>

#include <cstdio>
#include <cstring>

#include "le_bytes.h"
#include "log.h"
#include "output_files.h"
#include "strong_random.h"

namespace {

// One row per password option: the kind value, the record's byte offset and up to two efuse bits
// to set.
struct PasswordLayout {
  const char* option;
  uint32_t kind;
  size_t record_at;
  int bits[2];  // efuse bit numbers, -1 for none
};

// "jtag" and "usb" differ only in their efuse bit, and "jtagusb" sets both; "scan" has its own
// kind and record offset.
constexpr PasswordLayout kPasswordLayouts[] = {
    {"jtag", 0x300, kPasswordRecordJtagUsb, {52, -1}},
    {"usb", 0x300, kPasswordRecordJtagUsb, {65, -1}},
    {"scan", 0xC00, kPasswordRecordScan, {51, -1}},
    {"jtagusb", 0x300, kPasswordRecordJtagUsb, {52, 65}},
};

using qvl::get_le32;
using qvl::put_le32;
using qvl::put_le64;

// A return of -1 is what ends the hex number in qvl_customer_id_pattern.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An empty output name fails before anything is opened; a short write returns before
// commit_output, so no output is kept.
int write_pattern(const std::string& output, const uint8_t pattern[kIdPatternSize]) {
  if (output.empty()) return kPatternNoOutput;
  qvl::OutputFile out;
  if (!qvl::open_output(&out, output, true)) return kPatternWriteFailed;
  if (fwrite(pattern, 1, kIdPatternSize, out.file()) != kIdPatternSize) return kPatternWriteFailed;
  return qvl::commit_output(&out) ? 0 : kPatternWriteFailed;
}

}  // namespace

int qvl_password_pattern(const std::string& password, const std::string& option, uint32_t salt,
                         uint8_t pattern[kIdPatternSize], uint8_t record[kPasswordRecordSize]) {
  if (password.size() != kPasswordLength) return kPatternBadPassword;
  const PasswordLayout* layout = nullptr;
  // The option names are distinct, so at most one row matches.
  for (const auto& l : kPasswordLayouts)
    if (option == l.option) layout = &l;
  if (!layout) return kPatternBadOption;

  // Layout of the hashed block: bytes 0..27 are the previous digest, 28..43 the password, 44..47
  // the salt in little-endian.
  uint8_t block[48] = {};
  std::memcpy(block + 28, password.data(), kPasswordLength);
  put_le32(block + 44, salt);
  uint8_t digest[32] = {};
  // Zeroing the record first makes round 0 hash a zero digest.
  std::memset(record, 0, kPasswordRecordSize);
  int rc = 0;
  for (int round = 0; rc == 0 && round < kPasswordRounds; ++round) {
    std::memcpy(block, record, 28);
    rc = mbedtls_sha256_ret(block, sizeof block, digest, 1);  // SHA-224
    std::memcpy(record, digest, 28);
  }
  put_le32(record + 28, salt);
  // The block still holds the password, so it is wiped even when hashing failed.
  mbedtls_platform_zeroize(block, sizeof block);
  if (rc != 0) return kPatternHashFailed;

  std::memset(pattern, 0, kIdPatternSize);
  put_le32(pattern + kIdPatternKindOffset, layout->kind);
  for (int bit : layout->bits)
    if (bit >= 0) pattern[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
  std::memcpy(pattern + layout->record_at, record, kPasswordRecordSize);
  return 0;
}

int qvl_customer_id_pattern(const std::string& id, uint8_t pattern[kIdPatternSize]) {
  if (id.empty()) return kPatternNoCustomerId;
  uint64_t value = 0;
  const size_t n = id.size();
  // A length of 3 to 18 allows 1 to 16 digits, at most 64 bits, so the shifts cannot overflow.
  if (n >= 3 && n <= 18 && id[0] == '0' && (id[1] == 'x' || id[1] == 'X')) {
    // The number ends at the first character that is no hex digit; an ID
    // whose number is 0 (none at all included) is stored as its text.
    for (size_t i = 2; i < n; ++i) {
      int d = hex_digit(id[i]);
      if (d < 0) break;
      value = (value << 4) | static_cast<uint64_t>(d);
    }
  }
  std::memset(pattern, 0, kIdPatternSize);
  put_le32(pattern + kIdPatternKindOffset, kCustomerIdKind);
  if (value != 0) {
    put_le64(pattern + kCustomerIdOffset, value);
    return 0;
  }
  // For example, "0x00" parses to 0 and has only 4 characters, so it is refused.
  if (n < 5 || n > 8) return kPatternBadCustomerId;
  std::memcpy(pattern + kCustomerIdOffset, id.data(), n);  // the zero after it is already there
  return 0;
}

int qvl_mk_password_run(const std::string& password, const std::string& output, const std::string& option) {
  if (password.size() != kPasswordLength) {
    qvl_fail_text("qvl log : Invalid password ! [16 chars]\n");
    return password.empty() ? kPatternNoPassword : kPatternBadPassword;
  }
  if (option.empty()) return kPatternNoOption;
  uint8_t salt_bytes[4];
  // The salt only has to differ between runs; the strong generator gives
  // that even for two runs within one second.
  if (qvl_strong_random("qvl_password_salt", salt_bytes, sizeof salt_bytes) != 0) return kPatternRandomFailed;
  const uint32_t salt = get_le32(salt_bytes);
  uint8_t pattern[kIdPatternSize];
  uint8_t record[kPasswordRecordSize];
  int rc = qvl_password_pattern(password, option, salt, pattern, record);
  if (rc != 0) return rc;
  // The salt and record are printed before the write, so they appear even when writing fails.
  qvl_u8_printf(salt_bytes, sizeof salt_bytes);
  qvl_u8_printf(record, sizeof record);
  rc = write_pattern(output, pattern);
  mbedtls_platform_zeroize(pattern, sizeof pattern);
  return rc;
}

int qvl_mk_customer_id_run(const std::string& id, const std::string& output) {
  uint8_t pattern[kIdPatternSize];
  int rc = qvl_customer_id_pattern(id, pattern);
  // Only the bad-ID case prints a message; an empty ID returns silently.
  if (rc == kPatternBadCustomerId)
    qvl_fail_text("qvl log : Invalid customer ID  ! [5-8 chars]\n");
  if (rc != 0) return rc;
  return write_pattern(output, pattern);
}
