#include "run/call_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

namespace brintel::run {
namespace {

// The folders made and not yet removed, for RemoveAllLive.
struct LiveFolders {
  std::mutex mu;
  std::set<std::string> paths;
  bool closed = false;  // RemoveAllLive ran: no folder is made any more
};

LiveFolders& live() {
  static LiveFolders* folders = new LiveFolders;  // outlives threads still running at exit
  return *folders;
}

void removeFolder(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace

Result<CallFolder> CallFolder::Make(const std::string& parent) {
  std::string templ = parent + "/brintel-call-XXXXXX";
  // Made and listed at once, so that none appears after RemoveAllLive.
  std::lock_guard<std::mutex> lock(live().mu);
  if (live().closed) return Error::FromErrno(ECANCELED, "make the call's temporary folder");
  if (mkdtemp(templ.data()) == nullptr) {
    return Error::FromErrno(errno, "make the call's temporary folder in " + parent);
  }
  live().paths.insert(templ);
  return CallFolder(std::move(templ));
}

CallFolder::CallFolder(CallFolder&& other) noexcept : path_(std::exchange(other.path_, "")) {}

CallFolder::~CallFolder() {
  if (path_.empty()) return;
  // Everything the call's processes left, which are all gone by now (the
  // run kills the child's whole group before it returns).
  removeFolder(path_);
  std::lock_guard<std::mutex> lock(live().mu);
  live().paths.erase(path_);
}

void CallFolder::RemoveAllLive() {
  std::lock_guard<std::mutex> lock(live().mu);
  live().closed = true;
  for (const std::string& path : live().paths) removeFolder(path);
  live().paths.clear();
}

}  // namespace brintel::run
