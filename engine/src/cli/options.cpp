#include "options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace qvl {

namespace {

const char* program_name(char** argv) { return argv && argv[0] ? argv[0] : "qvl_encrypt_rdn"; }

}  // namespace

LongOptParser::LongOptParser(int argc, char** argv, int first) : argc_(argc), argv_(argv), pos_(first) {}

int LongOptParser::next(const LongOption* table, size_t count, const char** value) {
  *value = nullptr;
  while (pos_ < argc_) {
    const char* arg = argv_[pos_];
    if (!arg || arg[0] != '-' || arg[1] == '\0') {  // not an option: skip it
      ++pos_;
      continue;
    }
    ++pos_;
    if (arg[1] != '-') {
      std::fprintf(stderr, "%s: invalid option -- '%s'\n", program_name(argv_), arg + 1);
      return kUnknown;
    }
    if (arg[2] == '\0') return kEnd;  // "--" ends the options

    const char* name = arg + 2;
    const char* eq = std::strchr(name, '=');
    size_t name_len = eq ? static_cast<size_t>(eq - name) : std::strlen(name);
    int found = -1;
    int prefix_matches = 0;
    for (size_t i = 0; i < count; ++i) {
      if (std::strncmp(table[i].name, name, name_len) != 0) continue;
      if (std::strlen(table[i].name) == name_len) {
        found = static_cast<int>(i);
        prefix_matches = 1;
        break;
      }
      if (prefix_matches++ == 0) found = static_cast<int>(i);
    }
    if (found < 0) {
      std::fprintf(stderr, "%s: unrecognized option '%s'\n", program_name(argv_), arg);
      return kUnknown;
    }
    if (prefix_matches > 1) {
      std::fprintf(stderr, "%s: option '%s' is ambiguous\n", program_name(argv_), arg);
      return kUnknown;
    }
    const LongOption& opt = table[found];
    if (!opt.takes_value) {
      if (eq) {
        std::fprintf(stderr, "%s: option '--%s' doesn't allow an argument\n", program_name(argv_), opt.name);
        return kUnknown;
      }
      return found;
    }
    if (eq) {
      *value = eq + 1;
      return found;
    }
    if (pos_ >= argc_ || !argv_[pos_]) {
      std::fprintf(stderr, "%s: option '--%s' requires an argument\n", program_name(argv_), opt.name);
      return kUnknown;
    }
    *value = argv_[pos_++];
    return found;
  }
  return kEnd;
}

CommandOptions::CommandOptions(std::initializer_list<const char*> names) {
  for (const char* n : names) table_.push_back({n, true});
  slots_.resize(table_.size());
  fields_.resize(table_.size(), nullptr);
}

CommandOptions::CommandOptions(std::initializer_list<OptionField> fields) {
  for (const OptionField& f : fields) {
    table_.push_back({f.name, true});
    fields_.push_back(f.field);
  }
  slots_.resize(table_.size());
}

void CommandOptions::parse(int argc, char** argv) {
  LongOptParser parser(argc, argv, kFirstOptionArgument);
  for (;;) {
    const char* value = nullptr;
    int index = parser.next(table_.data(), table_.size(), &value);
    if (index == LongOptParser::kEnd) break;
    if (index == LongOptParser::kUnknown) continue;  // reported by the parser, changes no slot
    slots_[static_cast<size_t>(index)] = value;
    if (std::string* field = fields_[static_cast<size_t>(index)]) *field = value;
  }
}

const std::string& CommandOptions::operator[](const char* name) const {
  for (size_t i = 0; i < table_.size(); ++i) {
    if (std::strcmp(table_[i].name, name) == 0) return slots_[i];
  }
  throw std::logic_error(std::string("option not in the handler's list: ") + name);
}

const char* CommandOptions::c_str(const char* name) const {
  const std::string& s = (*this)[name];
  return s.empty() ? nullptr : s.c_str();
}

bool parse_decimal(const std::string& text, long* value) {
  if (text.empty()) return false;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  errno = 0;
  long v = std::strtol(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return false;
  *value = v;
  return true;
}

}  // namespace qvl
