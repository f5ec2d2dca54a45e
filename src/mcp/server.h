// The MCP server on a pair of descriptors (standard input and output): reads
// one message per line, answers the lifecycle, ping and tools requests, and
// runs each tools/call in a thread of its own, so a long call never delays
// another message.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "app/database_turns.h"
#include "base/context.h"
#include "mcp/tools.h"
#include "run/runner.h"

namespace brintel::mcp {

// The protocol revisions spoken, the preferred one first.
inline constexpr std::string_view kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                         "2024-11-05"};

struct ServerConfig {
  Mode mode;
  size_t max_chars = 0;
  std::string version;  // the app's, reported as serverInfo.version
};

class Server {
 public:
  Server(const run::Runner& runner, ServerConfig config);

  // Serves until the input ends or `stop` is done; then cancels the calls
  // still running (their children are killed, they get no answer) and waits
  // for their threads. Bad input never ends it.
  void Serve(const Context& stop, int in_fd, int out_fd);

  // The server's instructions for a model, sent with the initialize result.
  std::string Instructions() const;

 private:
  void handle(std::string_view line);
  void request(const std::string& id, const std::string& method, std::string_view params);
  void callTool(const std::string& id, std::string_view params);
  void cancel(std::string_view params);
  std::string initializeResult(std::string_view params) const;
  void send(const std::string& line);

  const run::Runner& runner_;
  const ServerConfig config_;
  const Tools tools_;
  app::databaseTurns turns_;  // read-write mode: calls on one file take turns
  Context session_;
  int out_fd_ = -1;

  std::mutex out_mu_;  // one line at a time on the output

  struct running {
    Context ctx;
    bool cancelled = false;
  };
  std::mutex mu_;
  std::condition_variable idle_;
  std::map<std::string, running> calls_;  // by id, while running
  int sending_ = 0;                       // answers being written
};

}  // namespace brintel::mcp
