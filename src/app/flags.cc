/*
 * Parses command lines against a table of flags, writing values straight through each flag's
 * target pointer, and builds the usage listing from the same table. ParseFlags splits an argument
 * into a name and an optional value, looks the name up with FindFlag, then converts by which
 * target is set. It stops at the first failure, and targets written before that keep their new
 * values.
 */
#include "app/flags.h"

#include <charconv>

namespace brintel::app {
namespace {

const Flag* FindFlag(std::span<const Flag> flags, std::string_view name) {
  for (const Flag& f : flags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

FlagOutcome Failure(std::string message) {
  return FlagOutcome{FlagOutcome::kError, std::move(message)};
}

// Go's strconv.ParseBool.
bool ParseBool(std::string_view text, bool* out) {
  // Exact spellings only: "yes" or "tRUE" fails and leaves *out as it was.
  for (std::string_view t : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (text == t) return (*out = true, true);
  }
  for (std::string_view f : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (text == f) return (*out = false, true);
  }
  return false;
}

bool ParseInt(std::string_view text, int64_t* out) {
  // from_chars accepts a minus but no plus, so one plus is dropped here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  // "12x" has already stored 12 in *out when the end test fails it.
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

FlagOutcome ParseFlags(std::span<const Flag> flags, const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // "-" or a non-option ends the options
    size_t minuses = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) break;  // "--" is consumed and ends the options
      minuses = 2;
    }
    std::string_view name = arg.substr(minuses);
    // Catches "---x", which leaves "-x", and "--=x", which leaves "=x".
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Failure("bad flag syntax: " + std::string(arg));
    }
    std::string_view value;
    bool has_value = false;
    // Only the first '=' splits, so "-name=a=b" gives the value "a=b".
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    const Flag* flag = FindFlag(flags, name);
    if (flag == nullptr) {
      if (name == "help" || name == "h") return FlagOutcome{FlagOutcome::kHelp, ""};
      return Failure("flag provided but not defined: -" + std::string(name));
    }
    if (flag->on != nullptr) {
      // A boolean never looks at the next argument: "-name false" sets true, and "false" then ends
      // the options.
      if (!has_value) {
        *flag->on = true;
      } else if (!ParseBool(value, flag->on)) {
        return Failure("invalid boolean value \"" + std::string(value) + "\" for -" +
                       std::string(name) + ": parse error");
      }
      continue;
    }
    // "-name=" has a value, the empty one, so the next argument is left alone.
    if (!has_value) {
      if (i + 1 >= args.size()) return Failure("flag needs an argument: -" + std::string(name));
      value = args[++i];  // taken even when it begins with "-"
    }
    if (flag->number != nullptr) {
      if (!ParseInt(value, flag->number)) {
        return Failure("invalid value \"" + std::string(value) + "\" for flag -" +
                       std::string(name) + ": parse error");
      }
    } else if (flag->list != nullptr) {
      flag->list->emplace_back(value);
    } else {
      *flag->text = std::string(value);
    }
  }
  return FlagOutcome{};
}

std::string FlagUsage(std::string_view program, std::span<const Flag> flags) {
  std::string out = "Usage of " + std::string(program) + ":\n";
  for (const Flag& f : flags) {
    out.append("  -").append(f.name);
    if (f.text != nullptr || f.list != nullptr) out.append(" string");
    if (f.number != nullptr) out.append(" int");
    out.append("\n    \t").append(f.help);
    // The target itself supplies the default, so it must still hold that when the listing is
    // built.
    if (f.number != nullptr && *f.number != 0) {
      out.append(" (default ").append(std::to_string(*f.number)).append(")");
    }
    out.append("\n");
  }
  return out;
}

}  // namespace brintel::app
