/*
 * Keeps handlers in a map by method name and turns one request into one answer envelope. Each
 * entry also records whether its payloads are already compact; dispatchOne copies that mark to the
 * answer, where EncodeEnvelope acts on it. An unknown method and a handler's error both become
 * error envelopes, so the caller has something to send in either case.
 */
#include "ipc/dispatcher.h"

namespace brintel::ipc {

const brintel::Error ErrMethodNotFound = brintel::Error::New("method not found");

void Dispatcher::Register(std::string method, Handler handler) {
  handlers[std::move(method)] = Route{std::move(handler), false};
}

void Dispatcher::RegisterCompact(std::string method, Handler handler) {
  handlers[std::move(method)] = Route{std::move(handler), true};
}

const Dispatcher::Route* Dispatcher::FindRoute(std::string_view method) const {
  // The map is keyed by std::string, so the view is copied for the lookup.
  auto it = handlers.find(std::string(method));
  return it == handlers.end() ? nullptr : &it->second;
}

const Handler* Dispatcher::Find(std::string_view method) const {
  const Route* route = FindRoute(method);
  return route ? &route->handler : nullptr;
}

Envelope dispatchOne(const Context& ctx, const Dispatcher& d, const Envelope& req) {
  Envelope answer;
  answer.ReqID = req.ReqID;
  const Dispatcher::Route* route = d.FindRoute(req.Method);
  if (route == nullptr) {
    answer.Type = kTypeError;
    answer.Error = ErrMethodNotFound.message() + ": " + req.Method;
    return answer;
  }
  auto result = route->handler(ctx, req);
  if (!result.ok()) {
    answer.Type = kTypeError;
    answer.Error = result.error().message();
    return answer;
  }
  answer.Type = kTypeReply;
  answer.Payload = std::move(*result);
  answer.PayloadCompact = route->compact;
  return answer;
}

}  // namespace brintel::ipc
