#include "ipc/serve.h"

#include "base/logger.h"
#include "base/text.h"
#include "ipc/frame.h"
#include "ipc/hangup_watch.h"

namespace brintel::ipc {
namespace {

// Writes the answer. One that does not fit a frame is replaced by an error
// answer to the same request, so the caller learns what happened instead of
// seeing the connection drop.
brintel::Error WriteAnswer(int fd, const Envelope& req, const Envelope& answer) {
  auto err = WriteFrame(fd, answer);
  if (!err || !err.SameAs(ErrFrameTooLarge)) return err;
  LogOversizedAnswer(req);
  Envelope refusal;
  refusal.Type = kTypeError;
  refusal.ReqID = answer.ReqID;
  refusal.Error = ErrFrameTooLarge.message();
  return WriteFrame(fd, refusal);
}

// Runs the request under a context of its own that ends when the caller
// hangs up, so a child started for it is killed instead of running on for
// nobody.
Envelope answerOne(const Context& ctx, int fd, const Dispatcher& d, const Envelope& req) {
  Context req_ctx = ctx.WithCancel();
  CancelOnExit release(req_ctx);
  HangupWatch watch(fd, req_ctx);
  return dispatchOne(req_ctx, d, req);
}

}  // namespace

void LogOversizedAnswer(const Envelope& req) {
  Log("brintel: answer to " + req.Method + " (req_id " + text::Quote(req.ReqID) +
      ") exceeds the frame limit; sent an error instead");
}

brintel::Error Serve(const Context& ctx, int fd, const Dispatcher& d) {
  for (;;) {
    if (auto err = ctx.Err()) return err;
    auto req = ReadFrame(fd);
    if (!req.ok()) {
      if (Is(req.error(), ErrEOF)) return {};
      return brintel::Error::Wrap("ipc serve: read: ", req.error());
    }
    if (req->Type != kTypeRequest) continue;
    Envelope answer = answerOne(ctx, fd, d, *req);
    if (auto err = WriteAnswer(fd, *req, answer)) {
      return brintel::Error::Wrap("ipc serve: write: ", err);
    }
  }
}

}  // namespace brintel::ipc
