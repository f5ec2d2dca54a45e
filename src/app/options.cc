/*
 * Parses the command line into Options and prints its usage from one flag table, so the two cannot
 * disagree.
 */
#include "app/options.h"

#include <array>

#include "app/flags.h"
#include "base/text.h"

namespace brintel::app {
namespace {

// In name order, as the usage listing shows them.
std::array<Flag, 6> serviceFlags(Options& o) {
  // Each flag points at a field of `o`, which must outlive the table; parsing writes through these
  // pointers.
  return {{
      {"addr", "daemon address (unused by this app)", &o.addr},
      {"cap-state", "spend-cap state path (unused by this app)", &o.cap_state},
      {"db", "per-app sqlite path (unused: this app is stateless)", &o.db},
      {"identity", "per-app identity path (unused by this app)", &o.identity},
      {"manifest", "path to the pinned manifest.json (its dir is the app root)", &o.manifest},
      {"socket", "unix socket path to listen on (provided by the vantle daemon)", &o.socket},
  }};
}

}  // namespace

ParseOutcome ParseOptions(const std::vector<std::string>& args) {
  ParseOutcome out;
  FlagOutcome parsed = ParseFlags(serviceFlags(out.options), args);
  // A plain cast, so both Kind enumerations must number their outcomes alike.
  out.kind = static_cast<ParseOutcome::Kind>(parsed.kind);
  out.message = std::move(parsed.message);
  return out;
}

std::string Usage(std::string_view program) {
  Options unused;
  return FlagUsage(program, serviceFlags(unused));
}

// "/srv/app/manifest.json" gives "/srv/app"; the environment's value counts only when no manifest
// is named.
std::string AppDir(const std::string& manifest, const std::string& app_env) {
  if (manifest.empty()) return app_env;
  return text::Dir(manifest);
}

}  // namespace brintel::app
