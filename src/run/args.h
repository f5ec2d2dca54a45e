// Argument building: a method's template (Spec) and a request's values
// (Call) become the argument list of the child process.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace brintel::run {

// Named parameters; std::map keeps the names in ascending byte order.
using ParamMap = std::map<std::string, std::string, std::less<>>;

// One method's fixed argument template.
struct Spec {
  std::vector<std::string> Args;  // elements may hold ${name} placeholders
  bool ParamsAsFlags = false;     // also append every parameter as --name value
  bool Passthrough = false;       // ignore Args; pass the caller's arguments verbatim
};

// One request's decoded arguments.
struct Call {
  std::optional<ParamMap> Params;  // absent: no parameters at all
  std::vector<std::string> Args;   // verbatim arguments (pass-through methods only)
  std::string Stdin;               // text for the child's input; empty: none
  // Folders a confined call may also read, granted by its front (an MCP
  // client's roots); they never widen an unconfined run.
  std::vector<std::string> ReadTrees;
};

// Replaces every ${name} in `text` by its parameter value, inserted as is and
// never scanned again. Names without a parameter fail the whole text with
// "backend: missing required param(s): " and the names in order, repeats
// kept, joined by ", ".
Result<std::string> substitute(std::string_view text, const std::optional<ParamMap>& params);

// The child's arguments without the executable: the base command's leading
// arguments (elements 1 and up), then either Call.Args verbatim (pass-through)
// or the substituted template, followed by --name value pairs when
// ParamsAsFlags is set. Stops at the first template element that fails.
Result<std::vector<std::string>> buildArgs(const std::vector<std::string>& base, const Spec& spec,
                                           const Call& call);

// The parameter names in ascending byte order.
std::vector<std::string> sortedKeys(const ParamMap& params);

}  // namespace brintel::run
