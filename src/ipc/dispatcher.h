// Dispatcher: the table of method handlers, filled at start-up and only read
// afterwards, so connections share it without locks.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/context.h"
#include "base/result.h"
#include "ipc/envelope.h"

namespace brintel::ipc {

// A method: the request's context and envelope in, a payload or an error out.
// Handlers run in many connection threads at once.
using Handler = std::function<Result<RawJson>(const Context&, const Envelope&)>;

// "method not found"
extern const brintel::Error ErrMethodNotFound;

class Dispatcher {
 public:
  // Files `handler` under `method`; a second registration replaces the first.
  // Its payloads are checked and compacted as the answer is encoded.
  void Register(std::string method, Handler handler);
  // As Register, for a handler whose payloads are already compact JSON with
  // the protocol's escaping (as json::AppendCompact writes it): they are sent
  // as they are, without a second pass over their bytes.
  void RegisterCompact(std::string method, Handler handler);
  // The handler for `method` (exact, case-sensitive), or nullptr.
  const Handler* Find(std::string_view method) const;

 private:
  friend Envelope dispatchOne(const Context& ctx, const Dispatcher& d, const Envelope& req);
  struct Route {
    Handler handler;
    bool compact = false;
  };
  const Route* FindRoute(std::string_view method) const;

  std::unordered_map<std::string, Route> handlers;
};

inline Dispatcher NewDispatcher() { return Dispatcher(); }

// The answer to one request: "err" naming an unknown method or carrying a
// handler's error message, else "reply" with the handler's payload. Only the
// request id is copied into the answer. Never fails.
Envelope dispatchOne(const Context& ctx, const Dispatcher& d, const Envelope& req);

}  // namespace brintel::ipc
