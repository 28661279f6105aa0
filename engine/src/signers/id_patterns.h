// The password and customer-ID efuse patterns: 512-byte plain patterns in
// the EfusePattern frame with a 32-bit kind value at offset 12. Efuse bit n
// here is bit (n mod 8) of byte (n div 8), counted from byte 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "result_codes.h"

constexpr size_t kIdPatternSize = 512;
constexpr size_t kIdPatternKindOffset = 12;
constexpr size_t kPasswordLength = 16;
constexpr size_t kPasswordRecordSize = 32;   // SHA-224 digest (28) + salt (4)
constexpr size_t kPasswordRecordJtagUsb = 128;
constexpr size_t kPasswordRecordScan = 160;
constexpr int kPasswordRounds = 32;
constexpr uint32_t kCustomerIdKind = 0x10000;
constexpr size_t kCustomerIdOffset = 264;     // 8-byte number, or text + zero (at most 9 bytes)

static_assert(kPasswordRecordScan + kPasswordRecordSize <= kIdPatternSize, "record inside the pattern");
static_assert(kCustomerIdOffset + 9 <= kIdPatternSize, "customer ID inside the pattern");

// The digest record: 32 rounds of SHA-224 over B = previous digest (28) +
// password (16) + salt (4, little-endian), starting from a zero digest;
// record = digest (28) + salt (4). `pattern` gets the whole 512 bytes for
// `option` "jtag", "usb", "scan" or "jtagusb".
int qvl_password_pattern(const std::string& password, const std::string& option, uint32_t salt,
                         uint8_t pattern[kIdPatternSize], uint8_t record[kPasswordRecordSize]);

// "0x"/"0X" and 1 to 16 hexadecimal digits: an 8-byte little-endian number;
// otherwise (or for the value 0) the text of 5 to 8 characters with its zero.
int qvl_customer_id_pattern(const std::string& id, uint8_t pattern[kIdPatternSize]);

// The commands' work once the options are read: checks, then the pattern
// written to `output` (owner-only; nothing left behind on failure).
int qvl_mk_password_run(const std::string& password, const std::string& output, const std::string& option);
int qvl_mk_customer_id_run(const std::string& id, const std::string& output);
