// The MCP stdio transport: one session on a pair of descriptors (standard
// input and output), one message per line each way.
#pragma once

#include "base/context.h"
#include "mcp/service.h"

namespace brintel::mcp {

class StdioServer {
 public:
  explicit StdioServer(Service& service) : service_(service) {}

  // Serves until the input ends or `stop` is done; then ends the session
  // (the calls still running are cancelled, their children killed, with no
  // answer) and waits for their threads. Bad input never ends it.
  void Serve(const Context& stop, int in_fd, int out_fd);

 private:
  Service& service_;
};

}  // namespace brintel::mcp
