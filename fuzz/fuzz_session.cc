// The MCP session core: the input's lines are the client's messages, in
// whatever order they come, to a confined session whose runner runs nothing
// (calls fail at once, starting no program). Before a line holding "@ASK@"
// the fuzzer waits a moment for a request of the server's (roots/list) and
// puts its id there, so that fuzzed responses reach the server's requests.
// Every line the session sends is one JSON-RPC object; each answer belongs
// to a request the client sent, at most once per time it sent that id;
// requests other than tools/call are answered before Receive returns; and
// once ended the session is idle soon and sends nothing more.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "mcp/jsonrpc.h"
#include "mcp/session.h"
#include "run/runner.h"

using namespace brintel;
using namespace brintel::mcp;

namespace {

struct World {
  run::Runner runner = run::NewRunner({"/nonexistent/brintel-fuzz/duckdb"}, {});
  Service service{runner, {Mode{"", false, true, {"/srv/data"}, {}, false}, 50000, "0.0.0"}};
};

Service& service() {
  static World* w = new World;
  return w->service;
}

class Client {
 public:
  Sink sink() {
    return [this](Outgoing o) {
      std::lock_guard<std::mutex> lock(mu_);
      if (!json::Valid(o.line) || !o.line.ends_with('\n') ||
          o.line.find('\n') != o.line.size() - 1 || !o.line.starts_with("{\"jsonrpc\":\"2.0\""))
        abort();
      if (o.answer) {
        // An answer belongs to a request sent with its id, once per sending.
        if (o.related.empty()) {
          if (!o.line.starts_with("{\"jsonrpc\":\"2.0\",\"id\":null,")) abort();
        } else if (++answered_[o.related] > sent_[o.related]) {
          abort();
        }
      } else if (Message m = ParseMessage(std::string_view(o.line).substr(0, o.line.size() - 1));
                 m.kind == Message::kRequest) {
        asks_.push_back(m.id);
      } else if (m.kind != Message::kNotification) {
        abort();
      }
      ++lines_;
      cv_.notify_all();
    };
  }

  void sending(const std::string& id) {
    std::lock_guard<std::mutex> lock(mu_);
    ++sent_[id];
  }
  size_t answers(const std::string& id) {
    std::lock_guard<std::mutex> lock(mu_);
    return answered_[id];
  }
  size_t lines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  // The id of a request of the server's not yet used, waiting a little for
  // one; "0" when none came.
  std::string nextAsk() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::milliseconds(30), [&] { return used_ < asks_.size(); });
    return used_ < asks_.size() ? asks_[used_++] : "0";
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, size_t> sent_, answered_;
  std::vector<std::string> asks_;
  size_t used_ = 0;
  size_t lines_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Client client;
  std::shared_ptr<Session> session =
      Session::Start(service(), Context::Background(), client.sink());
  size_t asks = 0;
  while (!input.empty()) {
    const size_t nl = input.find('\n');
    std::string line(input.substr(0, nl));
    input.remove_prefix(nl == std::string_view::npos ? input.size() : nl + 1);
    for (size_t at = line.find("@ASK@"); at != std::string::npos && asks < 4;
         at = line.find("@ASK@")) {
      line.replace(at, 5, client.nextAsk());
      ++asks;
    }
    const Message msg = ParseMessage(line);
    const bool answered = msg.kind == Message::kRequest || msg.kind == Message::kRefused;
    if (answered && msg.id != "null") client.sending(msg.id);
    const size_t before = msg.id == "null" ? 0 : client.answers(msg.id);
    session->Receive(msg, line.size() % 2 == 0);
    // Everything but a call is answered at once.
    if (answered && msg.id != "null" && msg.method != "tools/call" &&
        client.answers(msg.id) != before + 1)
      abort();
  }
  session->End();
  if (!session->WaitIdle(std::chrono::seconds(10))) abort();
  const size_t lines = client.lines();
  if (!session->WaitIdle(std::chrono::seconds(0)) || client.lines() != lines) abort();
  return 0;
}
