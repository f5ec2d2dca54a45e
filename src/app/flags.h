// Command lines parsed with the rules of Go's flag package, which the host
// daemon's apps share: both programs of this app describe their options as
// a table of flags and parse them here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brintel::app {

// One option. Exactly one target is set, and it holds the default.
struct Flag {
  std::string_view name;
  std::string_view help;
  std::string* text = nullptr;               // a string option
  bool* on = nullptr;                        // a boolean option: -name, -name=true|false
  int64_t* number = nullptr;                 // an integer option
  std::vector<std::string>* list = nullptr;  // a string option that may repeat: each adds one
};

struct FlagOutcome {
  enum Kind { kOk, kHelp, kError } kind = kOk;
  std::string message;  // with kError: the line printed before the usage listing
};

// Parses the arguments after the program name into the flags' targets:
// -name value, -name=value, --name value, --name=value (a boolean takes no
// separate value); "--" ends the options and is consumed; "-" or any
// non-option argument ends them and the rest is ignored; the last of a
// repeated option wins, except for a list, which keeps each in order. -h, -help, --h and --help ask
// for the usage listing unless a flag of that name is defined.
FlagOutcome ParseFlags(std::span<const Flag> flags, const std::vector<std::string>& args);

// "Usage of PROGRAM:" and one entry per flag in the order given, which
// should be name order: "  -name TYPE" ("  -name" for a boolean), then the
// help text after four spaces and a tab, with " (default N)" for an integer
// whose default is not zero.
std::string FlagUsage(std::string_view program, std::span<const Flag> flags);

}  // namespace brintel::app
