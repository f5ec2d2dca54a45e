// The service's listening socket: a Unix stream socket file that only its
// owner may connect to.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/result.h"

namespace brintel::app {

struct ListeningSocket {
  int fd = -1;  // close-on-exec, non-blocking
  // The file created, so that only this instance's socket is ever removed.
  dev_t dev = 0;
  ino_t ino = 0;
};

// Creates the socket file at `path` with mode 0600 whatever the umask, and
// listens on it. The mode never comes from the process's umask, which other
// threads' children would inherit: the socket is bound inside a private
// directory beside `path`, made owner-only, and then renamed into place
// (replacing whatever is there). Fails with the step's error ("bind: ...").
Result<ListeningSocket> ListenUnix(const std::string& path);

// Removes the socket file if `path` still names the one `s` created: a later
// instance may have replaced it with its own.
void RemoveOwnSocket(const std::string& path, const ListeningSocket& s);

}  // namespace brintel::app
