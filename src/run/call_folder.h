// The temporary folder of one call: made for it, given to its program as
// the bundled program's temp_directory (and, confined, as TMPDIR), and
// removed with all it holds when the call ends, whatever happened.
#pragma once

#include <string>

#include "base/result.h"

namespace brintel::run {

class CallFolder {
 public:
  // Makes a fresh folder "brintel-call-XXXXXX" (mode 0700) under `parent`.
  static Result<CallFolder> Make(const std::string& parent);

  CallFolder(CallFolder&& other) noexcept;
  CallFolder& operator=(CallFolder&&) = delete;
  CallFolder(const CallFolder&) = delete;
  ~CallFolder();  // removes the folder and everything in it

  const std::string& path() const { return path_; }

  // Removes every call's folder still made, and makes no more (Make fails):
  // the service's last step, once every child is killed, since it ends
  // without waiting for its calls.
  static void RemoveAllLive();

 private:
  explicit CallFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace brintel::run
