// Error values: a message plus an optional wrapped cause.
//
// An Error is a cheap, immutable, shared handle. A default-constructed Error
// means "no error". Sentinels are plain Error objects defined once; Is()
// compares them by identity anywhere along the cause chain.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace brintel {

class Error {
 public:
  Error() = default;

  // A new error with its own text and no cause.
  static Error New(std::string message);
  // A new error whose message is prefix + cause.message() + suffix and which
  // keeps `cause` reachable through the chain (Go's "%w").
  static Error Wrap(std::string_view prefix, const Error& cause, std::string_view suffix = {});
  // An error from a failed system call, worded as "what: description" (or the
  // description alone when `what` is empty), the description in lower case
  // like the rest of our messages; errnum stays available to IsNotExist().
  static Error FromErrno(int errnum, std::string_view what = {});
  // A child process that ended with a wait status other than a clean exit 0
  // ("exit status N" or "signal: killed").
  static Error FromWaitStatus(int wait_status);

  explicit operator bool() const { return rep_ != nullptr; }
  const std::string& message() const;
  Error cause() const;
  // The errno recorded in this link (0 when none).
  int sys_errno() const;
  // The wait status recorded in this link, or -1 when none.
  int wait_status() const;

  // Identity: two handles to the same error value.
  bool SameAs(const Error& other) const { return rep_ != nullptr && rep_ == other.rep_; }

 private:
  struct Rep;
  explicit Error(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<const Rep> rep_;
};

// Walks err's cause chain looking for `target` by identity.
bool Is(const Error& err, const Error& target);

// End of stream before any byte was read ("EOF").
extern const Error ErrEOF;
// End of stream in the middle of a fixed-size read ("unexpected EOF").
extern const Error ErrUnexpectedEOF;

// True when the chain holds a system error ENOENT.
bool IsNotExist(const Error& err);
// True when the chain holds a child wait status; stores it in *wait_status.
bool AsExitError(const Error& err, int* wait_status);

}  // namespace brintel
