#include "run/call_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace brintel::run {

Result<CallFolder> CallFolder::Make(const std::string& parent) {
  std::string templ = parent + "/brintel-call-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) {
    return Error::FromErrno(errno, "make the call's temporary folder in " + parent);
  }
  return CallFolder(std::move(templ));
}

CallFolder::CallFolder(CallFolder&& other) noexcept : path_(std::exchange(other.path_, "")) {}

CallFolder::~CallFolder() {
  if (path_.empty()) return;
  // Everything the call's processes left, which are all gone by now (the
  // run kills the child's whole group before it returns).
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace brintel::run
