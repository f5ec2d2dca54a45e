/*
 * Builds errors as immutable records that handles share and causes link into a chain. Each factory
 * fills one Rep, and only FromErrno and FromWaitStatus record a system code. Wrap copies the
 * cause's text but not its codes, so Is, IsNotExist and AsExitError walk from the outermost link
 * inwards to find what they need.
 */
#include "base/error.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstring>

namespace brintel {

struct Error::Rep {
  std::string message;
  Error cause;
  int sys_errno = 0;
  // -1 means none, because 0 is a real wait status: a clean exit.
  int wait_status = -1;
};

Error Error::New(std::string message) {
  return Error(std::make_shared<const Rep>(Rep{std::move(message), Error(), 0, -1}));
}

// An empty cause adds no text, yet the result still counts as an error.
Error Error::Wrap(std::string_view prefix, const Error& cause, std::string_view suffix) {
  std::string msg;
  msg.reserve(prefix.size() + cause.message().size() + suffix.size());
  msg.append(prefix).append(cause.message()).append(suffix);
  return Error(std::make_shared<const Rep>(Rep{std::move(msg), cause, 0, -1}));
}

Error Error::FromErrno(int errnum, std::string_view what) {
  std::string text = strerrordesc_np(errnum) ? strerrordesc_np(errnum) : "unknown error";
  // A second capital suggests an acronym, which is left alone; "No such file or directory" starts
  // with one capital and becomes "no such file or directory".
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  std::string msg = what.empty() ? text : std::string(what) + ": " + text;
  return Error(std::make_shared<const Rep>(Rep{std::move(msg), Error(), errnum, -1}));
}

Error Error::FromWaitStatus(int wait_status) {
  std::string msg;
  if (WIFEXITED(wait_status)) {
    msg = "exit status " + std::to_string(WEXITSTATUS(wait_status));
  } else if (WIFSIGNALED(wait_status)) {
    // sigabbrev_np omits the SIG prefix, so SIGTERM reads "signal: TERM".
    const char* name = sigabbrev_np(WTERMSIG(wait_status));
    msg = "signal: ";
    msg += WTERMSIG(wait_status) == SIGKILL ? "killed" : (name ? name : "unknown");
  } else {
    msg = "wait status " + std::to_string(wait_status);
  }
  return Error(std::make_shared<const Rep>(Rep{std::move(msg), Error(), 0, wait_status}));
}

const std::string& Error::message() const {
  // The function returns a reference, so the empty case needs a string that outlives the call.
  static const std::string kEmpty;
  return rep_ ? rep_->message : kEmpty;
}

Error Error::cause() const { return rep_ ? rep_->cause : Error(); }
int Error::sys_errno() const { return rep_ ? rep_->sys_errno : 0; }
int Error::wait_status() const { return rep_ ? rep_->wait_status : -1; }

bool Is(const Error& err, const Error& target) {
  for (Error e = err; e; e = e.cause()) {
    // Text plays no part: two errors made by separate New calls with equal messages do not match.
    if (e.SameAs(target)) return true;
  }
  return false;
}

const Error ErrEOF = Error::New("EOF");
const Error ErrUnexpectedEOF = Error::New("unexpected EOF");

bool IsNotExist(const Error& err) {
  for (Error e = err; e; e = e.cause()) {
    if (e.sys_errno() == ENOENT) return true;
  }
  return false;
}

bool AsExitError(const Error& err, int* wait_status) {
  for (Error e = err; e; e = e.cause()) {
    if (e.wait_status() >= 0) {
      // The outermost recorded status is the one reported. The pointer may be null when only the
      // yes or no matters.
      if (wait_status) *wait_status = e.wait_status();
      return true;
    }
  }
  return false;
}

}  // namespace brintel
