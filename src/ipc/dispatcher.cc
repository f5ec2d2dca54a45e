#include "ipc/dispatcher.h"

namespace brintel::ipc {

const brintel::Error ErrMethodNotFound = brintel::Error::New("method not found");

void Dispatcher::Register(std::string method, Handler handler) {
  handlers[std::move(method)] = std::move(handler);
}

const Handler* Dispatcher::Find(std::string_view method) const {
  auto it = handlers.find(std::string(method));
  return it == handlers.end() ? nullptr : &it->second;
}

Envelope dispatchOne(const Context& ctx, const Dispatcher& d, const Envelope& req) {
  Envelope answer;
  answer.ReqID = req.ReqID;
  const Handler* handler = d.Find(req.Method);
  if (handler == nullptr) {
    answer.Type = kTypeError;
    answer.Error = ErrMethodNotFound.message() + ": " + req.Method;
    return answer;
  }
  auto result = (*handler)(ctx, req);
  if (!result.ok()) {
    answer.Type = kTypeError;
    answer.Error = result.error().message();
    return answer;
  }
  answer.Type = kTypeReply;
  answer.Payload = std::move(*result);
  return answer;
}

}  // namespace brintel::ipc
