// The engine's long-option parser (getopt_long on a view of the arguments)
// and the declarative option lists of the command handlers.
//
// Every option is a long option written with two dashes; a word may be
// abbreviated as long as the abbreviation matches one word only, and an exact
// word wins over longer words it is a prefix of. The parser never rearranges
// the argument vector: a handler that hands over to another one lets that
// handler parse the very same arguments again.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace qvl {

struct LongOption {
  const char* name;
  bool takes_value;
};

class LongOptParser {
 public:
  static constexpr int kEnd = -1;      // no more options
  static constexpr int kUnknown = -2;  // unknown, ambiguous or malformed; reported on stderr

  // Starts at argv[first]. Only the first `argc` elements are looked at.
  LongOptParser(int argc, char** argv, int first);

  // The index of the next option in `table`, or kEnd / kUnknown. Arguments
  // that are not options are skipped; "--" alone ends the options. For an
  // option with a value, *value points at the text after "=" or at the next
  // argument, whatever it is.
  int next(const LongOption* table, size_t count, const char** value);

  int position() const { return pos_; }

 private:
  // getopt_long's code for entry i of a table: clear of 1 (a non-option)
  // and of '?' and ':'.
  static constexpr int kFirstIndexValue = 256;
  int argc_;
  char** argv_;
  int pos_;
  bool ended_ = false;
};

// The first argument after the command word; handlers parse from here.
constexpr int kFirstOptionArgument = 2;

// One option of a handler's list bound to the field of the handler's
// options it fills; null: the option is accepted and not read. A field
// keeps its own initial value (the option's default) unless the option is
// given.
struct OptionField {
  const char* name;
  std::string* field;
};

// A handler's option list: one text slot per option, in the order of the
// list, each empty until the option is given (a repeated option keeps its
// last value). Unknown options are reported on stderr and ignored.
class CommandOptions {
 public:
  CommandOptions(std::initializer_list<const char*> names);
  // Each given option also goes to its field, so a handler names each of
  // its options once, beside the field it sets.
  CommandOptions(std::initializer_list<OptionField> fields);

  // Parses argv from the third element on; can be called again (hand-over).
  void parse(int argc, char** argv);

  // The slot of `name`, "" when the option was not given.
  const std::string& operator[](const char* name) const;
  bool given(const char* name) const { return !(*this)[name].empty(); }
  // The slot as a C string, nullptr when empty.
  const char* c_str(const char* name) const;

 private:
  std::vector<LongOption> table_;
  std::vector<std::string> slots_;
  std::vector<std::string*> fields_;
};

// Reads a whole decimal number (digits only, optionally signed) into *value.
bool parse_decimal(const std::string& text, long* value);

}  // namespace qvl
