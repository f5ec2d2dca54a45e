// The command line the host daemon gives the service, parsed with the
// rules of Go's flag package (which the daemon's other apps share).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brintel::app {

struct Options {
  std::string socket;
  std::string manifest;
  std::string addr;
  std::string db;
  std::string identity;
  std::string cap_state;
};

struct ParseOutcome {
  enum Kind { kOk, kHelp, kError } kind = kOk;
  Options options;
  std::string message;  // with kError: the line printed before the usage listing
};

// Parses the arguments after the program name: -name value, -name=value,
// --name value, --name=value; "--" ends the options and is consumed; "-" or
// any non-option argument ends them and the rest is ignored; the last of a
// repeated option wins.
ParseOutcome ParseOptions(const std::vector<std::string>& args);

// "Usage of PROGRAM:" and one entry per option, in name order.
std::string Usage(std::string_view program);

// The app root: the cleaned directory of the manifest path when one is
// given, else the value of APP (possibly empty).
std::string AppDir(const std::string& manifest, const std::string& app_env);

}  // namespace brintel::app
