#include "run/args.h"

namespace brintel::run {
namespace {

// One "${name}" in a text: where it starts, where it ends, and the name.
struct Placeholder {
  size_t begin;
  size_t end;
  std::string_view name;
};

// The leftmost placeholder at or after `from`, matching the pattern
// \$\{([^}]+)\} with leftmost-first semantics. Scanned by hand because
// std::regex is slow and allocates on every match.
std::optional<Placeholder> nextPlaceholder(std::string_view text, size_t from) {
  for (size_t at = text.find("${", from); at != std::string_view::npos;
       at = text.find("${", at + 1)) {
    const size_t close = text.find('}', at + 2);
    // No closing brace: no later "${" can have one either.
    if (close == std::string_view::npos) return std::nullopt;
    if (close > at + 2) return Placeholder{at, close + 1, text.substr(at + 2, close - at - 2)};
  }
  return std::nullopt;
}

std::string joinNames(const std::vector<std::string_view>& names) {
  std::string joined;
  for (std::string_view n : names) {
    if (!joined.empty()) joined += ", ";
    joined += n;
  }
  return joined;
}

}  // namespace

Result<std::string> substitute(std::string_view text, const std::optional<ParamMap>& params) {
  std::string out;
  std::vector<std::string_view> missing;
  size_t done = 0;
  for (auto p = nextPlaceholder(text, 0); p; p = nextPlaceholder(text, p->end)) {
    out.append(text.substr(done, p->begin - done));
    done = p->end;
    if (params) {
      if (auto found = params->find(p->name); found != params->end()) {
        out += found->second;
        continue;
      }
    }
    missing.push_back(p->name);
  }
  if (!missing.empty()) {
    return Error::New("backend: missing required param(s): " + joinNames(missing));
  }
  out.append(text.substr(done));
  return out;
}

Result<std::vector<std::string>> buildArgs(const std::vector<std::string>& base, const Spec& spec,
                                           const Call& call) {
  std::vector<std::string> args;
  if (base.size() > 1) args.assign(base.begin() + 1, base.end());
  if (spec.Passthrough) {
    args.insert(args.end(), call.Args.begin(), call.Args.end());
    return args;
  }
  for (const std::string& element : spec.Args) {
    Result<std::string> arg = substitute(element, call.Params);
    if (!arg) return arg.error();
    args.push_back(std::move(arg).value());
  }
  if (spec.ParamsAsFlags && call.Params) {
    for (const std::string& name : sortedKeys(*call.Params)) {
      args.push_back("--" + name);
      args.push_back(call.Params->at(name));
    }
  }
  return args;
}

std::vector<std::string> sortedKeys(const ParamMap& params) {
  std::vector<std::string> keys;
  keys.reserve(params.size());
  for (const auto& entry : params) keys.push_back(entry.first);
  return keys;
}

}  // namespace brintel::run
