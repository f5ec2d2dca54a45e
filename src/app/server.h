// The Unix-domain socket server.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "ipc/dispatcher.h"

namespace brintel::app {

// Listens on `socketPath` (replacing whatever is there) and serves every
// accepted connection in a thread of its own until `ctx` is done; then
// removes the socket file and returns no error. Connection threads are not
// awaited. Fails with "listen PATH: ..." or "accept: ...".
Error serve(const Context& ctx, const std::string& socketPath, const ipc::Dispatcher& d);

}  // namespace brintel::app
