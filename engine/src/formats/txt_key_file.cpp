/*
 * Writes the text key file from eight key records. Each record's value bytes are printed most
 * significant first, which reverses the little-endian words a record stores: first as one hex line
 * per component, then as C byte arrays, each group followed by the banner. The closing lines are
 * written by a separate call.
 */
#include "txt_key_file.h"

namespace {

void write_banner(FILE* f) {
  const std::string rule(128, '#');
  std::fprintf(f, "\n\n%s\n#\n#\tIMPORTANT: Please DO NOT try to modify any bit of key in this file! "
                  "Otherwise some uncorrectable error will come!\n#\n%s\n\n",
               rule.c_str(), rule.c_str());
}

size_t record_bytes(const qvl::KeyRecord& r) {
  uint32_t words = r.words();
  // A count above 136 is cut to the 544 value bytes a record holds, so a damaged count never reads
  // past them.
  return 4 * static_cast<size_t>(words <= qvl::kKeyRecordMaxWords ? words : qvl::kKeyRecordMaxWords);
}

}  // namespace

void get_char_stream(const qvl::KeyRecord& record, size_t n, std::string* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  out->clear();
  // Reading bytes from n-1 down prints the number in order: E = 0x10001, stored as 01 00 01 00
  // with n 4, gives "00010001". An n of 0 gives an empty string.
  for (size_t i = n; i-- > 0;) {
    out->push_back(kDigits[record.value[i] >> 4]);
    out->push_back(kDigits[record.value[i] & 15]);
  }
}

void get_char(const qvl::KeyRecord& record, size_t n, std::string* out) {
  *out = "\n";
  char entry[8];
  size_t written = 0;
  for (size_t i = n; i-- > 0;) {
    std::snprintf(entry, sizeof entry, "0x%02X,", record.value[i]);
    *out += entry;
    // The newline follows every 16th entry, and the last entry keeps its trailing comma.
    if (++written % 16 == 0) *out += "\n";
  }
}

int qvl_rsa_gen_txt(const qvl::KeyRecord records[qvl::kKeyComponents], FILE* f) {
  std::string text;
  for (int i = 0; i < qvl::kKeyComponents; ++i) {
    get_char_stream(records[i], record_bytes(records[i]), &text);
    std::fprintf(f, "%s = %s\n", qvl::kKeyComponentNames[i], text.c_str());
  }
  write_banner(f);
  for (int i = 0; i < qvl::kKeyComponents; ++i) {
    get_char(records[i], record_bytes(records[i]), &text);
    std::fprintf(f, "\nunsigned char key_%s[] = {%s};\n", qvl::kKeyComponentNames[i], text.c_str());
  }
  write_banner(f);
  return std::ferror(f) ? -1 : 0;
}

void qvl_rsa_txt_closing(FILE* f, const std::string& path, int keylen, unsigned exponent, const std::tm& when) {
  std::fprintf(f, "FILE : %s\n", path.c_str());
  std::fprintf(f, "\nQuarvel RSA%04d[E=0x%X] key file\n", keylen, exponent);
  std::fprintf(f, "\ncreated on %04d/%02d/%02d %02d:%02d:%02d\n", when.tm_year + 1900, when.tm_mon + 1, when.tm_mday,
               when.tm_hour, when.tm_min, when.tm_sec);
}
