/*
 * Reads the confinement switches from the environment into a ConfineRequest and validates folder
 * paths. ReadConfineSwitches sets the hint texts, then the two on/off values, then the two
 * colon-separated lists through readTrees, which runs CheckTree on each non-empty entry. The first
 * failure is returned at once.
 */
#include "app/confine_switches.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

#include "app/switches.h"
#include "base/text.h"

namespace brintel::app {
namespace {

Error readTrees(const char* name, std::vector<std::string>* out) {
  const char* value = std::getenv(name);
  if (!value || !*value) return Error();
  std::string_view rest = value;
  for (;;) {
    const size_t colon = rest.find(':');
    // For "/a::/b" the passes give "/a", an empty entry that is skipped, and "/b"; on the last,
    // colon is npos and substr takes the whole rest.
    const std::string dir(rest.substr(0, colon));
    if (!dir.empty()) {
      if (Error e = CheckTree(name, dir)) return e;
      out->push_back(text::CleanPath(dir));
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return Error();
}

}  // namespace

Error CheckTree(const std::string& what, const std::string& path, bool file_ok) {
  const std::string quoted = text::Quote(path);
  if (path.empty() || path[0] != '/') {
    return Error::New(what + ": " + quoted + " is not an absolute folder");
  }
  if (path.find('\n') != std::string::npos) {
    return Error::New(what + ": " + quoted + " holds a line break");
  }
  struct stat st;
  // stat follows symbolic links, so a link to a folder counts as a folder.
  if (stat(path.c_str(), &st) != 0) return Error::New(what + ": " + quoted + ": no such folder");
  if (!file_ok && !S_ISDIR(st.st_mode)) {
    return Error::New(what + ": " + quoted + " is not a folder");
  }
  return Error();
}

Result<ConfineRequest> ReadConfineSwitches() {
  ConfineRequest r;
  r.allow_hint = "BRINTEL_ALLOW_READ or BRINTEL_ALLOW_WRITE";
  r.unconfined_hint = "BRINTEL_CONFINE=off";
  r.confine_hint = "BRINTEL_CONFINE=on confines them";
  if (Error e = ReadOnOff("BRINTEL_CONFINE", &r.on)) return e;
  if (Error e = ReadOnOff("BRINTEL_ALLOW_NETWORK", &r.network)) return e;
  // Both lists are checked even with BRINTEL_CONFINE off, so a missing folder fails here either
  // way.
  if (Error e = readTrees("BRINTEL_ALLOW_READ", &r.read)) return e;
  if (Error e = readTrees("BRINTEL_ALLOW_WRITE", &r.write)) return e;
  return r;
}

}  // namespace brintel::app
