// Placeholder substitution against a reference built on std::regex with the
// documented pattern \$\{([^}]+)\}: same text, or the same missing names.
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "run/args.h"

using namespace brintel;

namespace {

// The input split at NUL bytes: the template, then name/value pairs.
std::vector<std::string> Split(const uint8_t* data, size_t size) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      parts.emplace_back();
    } else {
      parts.back().push_back(static_cast<char>(data[i]));
    }
  }
  return parts;
}

Result<std::string> Reference(const std::string& text, const std::optional<run::ParamMap>& ps) {
  static const std::regex placeholder(R"(\$\{([^}]+)\})");
  std::string out, missing;
  size_t done = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), placeholder), end; it != end; ++it) {
    out.append(text, done, it->position() - done);
    done = it->position() + it->length();
    const std::string name = (*it)[1];
    if (ps && ps->contains(name)) {
      out += ps->at(name);
    } else {
      missing += (missing.empty() ? "" : ", ") + name;
    }
  }
  if (!missing.empty()) return Error::New("backend: missing required param(s): " + missing);
  return out + text.substr(done);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;  // libstdc++'s regex recurses per character
  std::vector<std::string> parts = Split(data, size);
  std::optional<run::ParamMap> params;
  if (parts.size() > 1) {
    params.emplace();
    for (size_t i = 1; i + 1 < parts.size(); i += 2) (*params)[parts[i]] = parts[i + 1];
  }
  Result<std::string> got = run::substitute(parts[0], params);
  Result<std::string> want = Reference(parts[0], params);
  if (got.ok() != want.ok()) abort();
  if (got.ok() ? *got != *want : got.error().message() != want.error().message()) abort();

  // Argument building: every template element substituted, flags appended.
  run::Spec spec{{parts[0], "-c", parts[0]}, true, false};
  run::Call call;
  call.Params = params;
  auto args = run::buildArgs({"duckdb"}, spec, call);
  if (args.ok() != got.ok()) abort();
  if (args.ok()) {
    const size_t flags = params ? 2 * params->size() : 0;
    if (args->size() != 3 + flags || (*args)[0] != *got || (*args)[2] != *got) abort();
  }
  return 0;
}
