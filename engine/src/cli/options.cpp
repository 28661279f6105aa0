#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace qvl {

LongOptParser::LongOptParser(int argc, char** argv, int first) : argc_(argc), argv_(argv), pos_(first) {}

// getopt_long does the matching: unique abbreviations, an exact word before
// longer ones, "--name=value" and "--name value", its own diagnostics. What
// it cannot do is left here: it would rearrange the argument vector and it
// keeps its position in globals, while a handler that hands over must parse
// the very same arguments again. So it always sees a fresh view, argv[0]
// followed by the arguments not yet looked at, and starts over on it.
int LongOptParser::next(const LongOption* table, size_t count, const char** value) {
  *value = nullptr;
  if (ended_) return kEnd;
  std::vector<struct option> longopts;
  longopts.reserve(count + 1);
  for (size_t i = 0; i < count; ++i)
    longopts.push_back({table[i].name, table[i].takes_value ? required_argument : no_argument, nullptr,
                        kFirstIndexValue + static_cast<int>(i)});
  longopts.push_back({nullptr, 0, nullptr, 0});

  while (pos_ < argc_) {
    std::vector<char*> view{argv_ && argv_[0] ? argv_[0] : const_cast<char*>("qvl_encrypt_rdn")};
    for (int i = pos_; i < argc_ && argv_[i]; ++i) view.push_back(argv_[i]);
    const int view_argc = static_cast<int>(view.size());
    if (view_argc == 1) break;  // a missing element ends the vector
    view.push_back(nullptr);
    optind = 0;  // start over on the view
    // "-": non-options come back in order as code 1 instead of being moved.
    const int got = getopt_long(view_argc, view.data(), "-", longopts.data(), nullptr);
    // A short-option cluster leaves optind on its element: skip the element.
    const int used = optind > 1 ? optind - 1 : 1;
    pos_ += used;
    if (got == -1) {  // "--" ends the options
      ended_ = true;
      return kEnd;
    }
    if (got == 1) continue;  // not an option: skipped
    if (got >= kFirstIndexValue && got < kFirstIndexValue + static_cast<int>(count)) {
      if (table[got - kFirstIndexValue].takes_value) *value = optarg;
      return got - kFirstIndexValue;
    }
    return kUnknown;  // getopt_long has reported it on stderr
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
