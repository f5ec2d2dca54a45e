#include "app/options.h"

#include <array>

#include "base/text.h"

namespace brintel::app {
namespace {

struct OptionDef {
  std::string_view name;
  std::string_view help;
  std::string Options::*field;
};

// In name order, as the usage listing shows them.
constexpr std::array<OptionDef, 6> kOptions = {{
    {"addr", "daemon address (unused by this app)", &Options::addr},
    {"cap-state", "spend-cap state path (unused by this app)", &Options::cap_state},
    {"db", "per-app sqlite path (unused: this app is stateless)", &Options::db},
    {"identity", "per-app identity path (unused by this app)", &Options::identity},
    {"manifest", "path to the pinned manifest.json (its dir is the app root)", &Options::manifest},
    {"socket", "unix socket path to listen on (provided by the vantle daemon)", &Options::socket},
}};

const OptionDef* FindOption(std::string_view name) {
  for (const auto& def : kOptions) {
    if (def.name == name) return &def;
  }
  return nullptr;
}

ParseOutcome Failure(std::string message) {
  ParseOutcome out;
  out.kind = ParseOutcome::kError;
  out.message = std::move(message);
  return out;
}

}  // namespace

ParseOutcome ParseOptions(const std::vector<std::string>& args) {
  ParseOutcome out;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // "-" or a non-option ends the options
    size_t minuses = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) break;  // "--" is consumed and ends the options
      minuses = 2;
    }
    std::string_view name = arg.substr(minuses);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Failure("bad flag syntax: " + std::string(arg));
    }
    std::string_view value;
    bool has_value = false;
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    const OptionDef* def = FindOption(name);
    if (def == nullptr) {
      if (name == "help" || name == "h") {
        out.kind = ParseOutcome::kHelp;
        return out;
      }
      return Failure("flag provided but not defined: -" + std::string(name));
    }
    if (!has_value) {
      if (i + 1 >= args.size()) return Failure("flag needs an argument: -" + std::string(name));
      value = args[++i];  // taken even when it begins with "-"
    }
    out.options.*(def->field) = std::string(value);
  }
  return out;
}

std::string Usage(std::string_view program) {
  std::string out = "Usage of " + std::string(program) + ":\n";
  for (const auto& def : kOptions) {
    out.append("  -").append(def.name).append(" string\n    \t").append(def.help).append("\n");
  }
  return out;
}

std::string AppDir(const std::string& manifest, const std::string& app_env) {
  if (manifest.empty()) return app_env;
  return text::Dir(manifest);
}

}  // namespace brintel::app
