#include "mcp/stdio_server.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>

#include "mcp/jsonrpc.h"
#include "mcp/line_reader.h"
#include "mcp/session.h"

namespace brintel::mcp {
namespace {

// How long the end waits for the calls it cancelled: their children are
// killed at once, and the runner bounds the drains after a kill.
constexpr auto kDrainWait = run::killGrace + std::chrono::seconds(1);

// Standard output, one whole line at a time. Shared with the session's call
// threads, which may outlive Serve by a moment.
struct LineWriter {
  int fd;
  std::mutex mu;

  void Write(const std::string& line) {
    std::lock_guard<std::mutex> lock(mu);
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = write(fd, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the client is gone: the end of input follows
      done += static_cast<size_t>(n);
    }
  }
};

}  // namespace

void StdioServer::Serve(const Context& stop, int in_fd, int out_fd) {
  auto out = std::make_shared<LineWriter>();
  out->fd = out_fd;
  std::shared_ptr<Session> session =
      Session::Start(service_, stop, [out](Outgoing o) { out->Write(o.line); });
  LineReader reader(in_fd);
  std::string line;
  for (;;) {
    const LineReader::Status st = reader.Next(stop, line);
    if (st == LineReader::kLine) {
      if (line.find_first_not_of(" \t") != std::string::npos) session->Receive(ParseMessage(line));
      continue;
    }
    if (st == LineReader::kTooLong) {
      out->Write(ErrorLine("null", kInvalidRequest,
                           "Invalid Request: a message longer than 16 MiB is refused"));
      continue;
    }
    break;
  }
  session->End();
  session->WaitIdle(kDrainWait);
}

}  // namespace brintel::mcp
