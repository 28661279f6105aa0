// The TxtKeyFile: the key as eight hexadecimal value lines (the only part
// ever read back), a warning banner, the same numbers as C arrays, the banner
// again, and closing lines naming the file, the key and the date.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>

#include "rsa_key_file.h"

// The first n bytes of a record as upper-case hex, most significant first.
void get_char_stream(const qvl::KeyRecord& record, size_t n, std::string* out);
// The byte list of a C array: a newline, then "0x%02X," per byte, most
// significant first, a newline after every 16th entry.
void get_char(const qvl::KeyRecord& record, size_t n, std::string* out);

// Writes value lines, banner, arrays and banner from the eight records.
// 0, or -1 when the file could not be written.
int qvl_rsa_gen_txt(const qvl::KeyRecord records[qvl::kKeyComponents], FILE* f);

// The three closing lines rsagen writes after qvl_rsa_gen_txt.
void qvl_rsa_txt_closing(FILE* f, const std::string& path, int keylen, unsigned exponent, const std::tm& when);
