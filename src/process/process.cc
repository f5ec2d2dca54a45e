#include "process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/text.h"
#include "process/clean_spawn.h"
#include "process/exec_args.h"
#include "process/fd.h"

extern char** environ;

namespace brintel::process {
namespace {

using Clock = std::chrono::steady_clock;

// Large reads keep the number of poll rounds low for chatty children.
constexpr size_t kReadChunk = 64 * 1024;

// Without a pidfd the loop looks for the child's exit this often.
constexpr int kExitCheckMs = 10;

const Error ErrNotFound = Error::New("executable file not found in $PATH");
const Error ErrDot = Error::New("cannot run executable found relative to current directory");
const Error ErrGraceExpired = Error::New("grace period expired before I/O complete");

// Children started and not yet reaped, so a shutdown can kill them all. A pid
// leaves the set before it is reaped, so it is never reused while listed.
// Starts under way are counted, so that a shutdown can wait for them and
// none starts after it.
struct LiveChildren {
  std::mutex mu;
  std::condition_variable settled;  // starting fell to 0
  std::unordered_set<pid_t> pids;
  int starting = 0;
  bool stopped = false;
};

// How long a shutdown waits for starts under way: a spawn takes
// milliseconds, and a warm engine that is stopped answers at once.
constexpr std::chrono::seconds kStartsSettle{2};

LiveChildren& liveChildren() {
  static LiveChildren* live = new LiveChildren;  // outlives threads still running at exit
  return *live;
}

// Moves a descriptor off 0, 1 and 2: when the service runs with a standard
// stream closed, a new pipe may land there, and the child's dup2 steps would
// then overwrite one of its ends with another.
Error keepAboveStdio(Fd& fd) {
  if (fd.get() > 2) return Error();
  int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return Error::FromErrno(errno, "fcntl");
  fd = Fd(moved);
  return Error();
}

Error setNonblocking(const Fd& fd) {
  int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
    return Error::FromErrno(errno, "fcntl");
  }
  return Error();
}

struct Pipe {
  Fd read;
  Fd write;
};

// A close-on-exec pipe whose end `ours` ("read" or "write") is non-blocking.
Result<Pipe> newPipe(bool read_is_ours) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return Error::FromErrno(errno, "pipe");
  Pipe p{Fd(ends[0]), Fd(ends[1])};
  if (Error e = keepAboveStdio(p.read)) return e;
  if (Error e = keepAboveStdio(p.write)) return e;
  if (Error e = setNonblocking(read_is_ours ? p.read : p.write)) return e;
  return p;
}

// Writes without this thread receiving SIGPIPE, whatever the process's
// disposition for it; a reader that went away shows as EPIPE only.
ssize_t writeQuietly(int fd, std::string_view data) {
  sigset_t pipe_only, old_mask, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  ssize_t n = ::write(fd, data.data(), data.size());
  const int saved = errno;
  if (n < 0 && saved == EPIPE && !was_pending) {
    const timespec no_wait{};
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = saved;
  return n;
}

// Kills the child and everything it started that stayed in its process
// group. The group's id stays reserved until the child is reaped.
void killGroup(pid_t pid) { kill(-pid, SIGKILL); }

// Starts `path` with the given standard descriptors, the child's share
// channel as descriptor 3 when it has one, and no others (see SpawnClean),
// and counts it among the live children.
Result<pid_t> spawnChild(const std::string& path, const ChildSpec& spec, int in, int out, int err) {
  std::vector<char*> argv;
  // Confined: the launcher's POLICY PATH, then the program's own argv.
  const bool confined = !spec.policy.empty();
  if (confined) {
    argv.push_back(const_cast<char*>(spec.launcher.c_str()));
    argv.push_back(const_cast<char*>(spec.policy.c_str()));
    argv.push_back(const_cast<char*>(path.c_str()));
  }
  for (const std::string& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : spec.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const int fds[] = {in, out, err, spec.share_fd};
  Result<pid_t> pid = SpawnClean(confined ? spec.launcher : path, argv.data(), envp.data(),
                                 std::span<const int>(fds, spec.share_fd >= 0 ? 4 : 3));
  if (!pid) return pid;
  std::lock_guard<std::mutex> lock(liveChildren().mu);
  liveChildren().pids.insert(*pid);
  return pid;
}

// A start under way, counted from before the child is asked for until it is
// listed (or none was started); false when the service stops meanwhile.
class startTicket {
 public:
  startTicket() {
    std::lock_guard<std::mutex> lock(liveChildren().mu);
    valid_ = !liveChildren().stopped;
    if (valid_) liveChildren().starting++;
  }
  ~startTicket() {
    if (!valid_) return;
    std::lock_guard<std::mutex> lock(liveChildren().mu);
    if (--liveChildren().starting == 0) liveChildren().settled.notify_all();
  }
  startTicket(const startTicket&) = delete;
  startTicket& operator=(const startTicket&) = delete;

  bool valid() const { return valid_; }
  // Still no stop: a start that a starter declined may fall back to a spawn.
  bool stillOpen() const {
    std::lock_guard<std::mutex> lock(liveChildren().mu);
    return !liveChildren().stopped;
  }

 private:
  bool valid_ = false;
};

// Our ends of the child's standard streams and where their bytes go.
class childIo {
 public:
  childIo(Fd feed, std::string_view text, Fd out, Fd err, capBuffer& out_buf, capBuffer* err_buf)
      : feed_(std::move(feed)),
        pending_(text),
        out_(std::move(out)),
        err_(std::move(err)),
        out_buf_(out_buf),
        err_buf_(err_buf) {}

  bool Busy() const { return feed_.open() || out_.open() || err_.open(); }
  int feed_fd() const { return feed_.get(); }
  int out_fd() const { return out_.get(); }
  int err_fd() const { return err_.get(); }
  const Error& failure() const { return failure_; }

  // Writes what the pipe takes now; closes our end when all is written or
  // the child has gone (EPIPE: it left its input unread, which is no fault).
  void Feed() {
    while (!pending_.empty()) {
      ssize_t n = writeQuietly(feed_.get(), pending_);
      if (n >= 0) {
        pending_.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return;
      if (errno != EPIPE) fail(Error::FromErrno(errno, "write stdin"));
      break;
    }
    feed_.Close();
  }

  void DrainOut() { drain(out_, out_buf_); }
  void DrainErr() { drain(err_, *err_buf_); }

  void CloseAll() {
    feed_.Close();
    out_.Close();
    err_.Close();
  }

  void fail(Error e) {
    if (!failure_) failure_ = std::move(e);
  }

 private:
  // One read per readiness event; end of stream closes our end.
  void drain(Fd& fd, capBuffer& buf) {
    ssize_t n = ::read(fd.get(), chunk_.get(), kReadChunk);
    if (n > 0) {
      buf.Write(std::string_view(chunk_.get(), static_cast<size_t>(n)));
      return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n < 0) fail(Error::FromErrno(errno, "read output"));
    fd.Close();
  }

  Fd feed_;
  std::string_view pending_;
  Fd out_;
  Fd err_;
  capBuffer& out_buf_;
  capBuffer* err_buf_;
  Error failure_;
  // Not zero-filled: only what a read returns is ever looked at.
  std::unique_ptr<char[]> chunk_ = std::make_unique_for_overwrite<char[]>(kReadChunk);
};

int untilMs(Clock::time_point t) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 0x7fffffff));
}

// The shorter of two poll timeouts, -1 meaning "none".
int shorter(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

bool exitedNow(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid != 0;
}

// Kills what is left of the child's group, then collects the child.
int reap(pid_t pid) {
  killGroup(pid);
  {
    std::lock_guard<std::mutex> lock(liveChildren().mu);
    liveChildren().pids.erase(pid);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// A child spawned here: watched through a pidfd when the kernel gives one,
// reaped by waitpid.
class spawnedChild final : public StartedChild {
 public:
  explicit spawnedChild(pid_t pid)
      : pid_(pid), pidfd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
  pid_t pid() const override { return pid_; }
  int pidfd() const override { return pidfd_.get(); }
  void Kill() override { killGroup(pid_); }
  int Reap() override { return reap(pid_); }

 private:
  pid_t pid_;
  Fd pidfd_;
};

// Waits for the child while moving its bytes, kills it when the context is
// done, cuts the transfers at the end of the grace period, then reaps it.
ChildOutcome superviseChild(const Context& ctx, StartedChild& child, childIo& io,
                            std::chrono::milliseconds grace) {
  const int pidfd = child.pidfd();
  ChildOutcome outcome;
  bool exited = false;
  bool ctx_seen = false;
  std::optional<Clock::time_point> cutoff;
  auto startGrace = [&] {
    if (!cutoff) cutoff = Clock::now() + grace;
  };

  while (!exited || io.Busy()) {
    pollfd fds[5] = {
        {ctx_seen ? -1 : ctx.fd(), POLLIN, 0},
        {exited ? -1 : pidfd, POLLIN, 0},
        {io.feed_fd(), POLLOUT, 0},
        {io.out_fd(), POLLIN, 0},
        {io.err_fd(), POLLIN, 0},
    };
    int timeout = ctx_seen ? -1 : ctx.PollTimeoutMs();
    if (cutoff) timeout = shorter(timeout, untilMs(*cutoff));
    if (!exited && pidfd < 0) timeout = shorter(timeout, kExitCheckMs);

    if (poll(fds, 5, timeout) < 0 && errno != EINTR) {
      io.fail(Error::FromErrno(errno, "poll"));
      child.Kill();
      io.CloseAll();
      break;
    }
    if (!ctx_seen && ctx.Done()) {
      ctx_seen = true;
      child.Kill();
      startGrace();
    }
    if (!exited && (pidfd >= 0 ? fds[1].revents != 0 : exitedNow(child.pid()))) {
      exited = true;
      startGrace();
    }
    if (fds[2].revents) io.Feed();
    if (fds[3].revents) io.DrainOut();
    if (fds[4].revents) io.DrainErr();

    if (cutoff && Clock::now() >= *cutoff) {
      // A grandchild may hold the pipes; the child itself is dead or killed.
      outcome.grace_expired = io.Busy();
      io.CloseAll();
      break;
    }
  }
  outcome.wait_status = child.Reap();
  outcome.transfer_error = io.failure();
  if (!outcome.transfer_error && outcome.grace_expired) outcome.transfer_error = ErrGraceExpired;
  return outcome;
}

// Go's findExecutable: a regular file that we may execute.
Error findExecutable(const std::string& file) {
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return Error::FromErrno(errno, "stat " + file);
  if (S_ISDIR(st.st_mode)) return Error::FromErrno(EISDIR);
  if (faccessat(AT_FDCWD, file.c_str(), X_OK, AT_EACCESS) == 0) return Error();
  if (errno != ENOSYS && errno != EPERM) return Error::FromErrno(errno);
  if (st.st_mode & 0111) return Error();
  return Error::FromErrno(EACCES);
}

Error execError(const std::string& name, const Error& cause) {
  return Error::Wrap("exec: " + text::Quote(name) + ": ", cause);
}

}  // namespace

Result<std::string> LookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (Error e = findExecutable(name)) return execError(name, e);
    return name;
  }
  const char* env_path = std::getenv("PATH");
  const std::string_view dirs = env_path ? env_path : "";
  for (size_t start = 0; !dirs.empty();) {
    const size_t colon = dirs.find(':', start);
    std::string_view dir =
        dirs.substr(start, colon == std::string_view::npos ? colon : colon - start);
    // An empty element means the working directory.
    std::string candidate = text::Join({dir.empty() ? std::string_view(".") : dir, name});
    if (!findExecutable(candidate)) {
      if (candidate[0] != '/') return execError(name, ErrDot);
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return execError(name, ErrNotFound);
}

std::vector<std::string> FullEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

void StopStartingChildren() {
  std::lock_guard<std::mutex> lock(liveChildren().mu);
  liveChildren().stopped = true;
}

void KillRunningChildren() {
  LiveChildren& live = liveChildren();
  std::unique_lock<std::mutex> lock(live.mu);
  live.stopped = true;
  live.settled.wait_for(lock, kStartsSettle, [&live] { return live.starting == 0; });
  for (pid_t pid : live.pids) killGroup(pid);
}

Result<ChildOutcome> RunChild(const Context& ctx, const ChildSpec& spec, capBuffer& out,
                              capBuffer* err, const ChildStarter& starter) {
  if (Error e = ctx.Err()) return e;
  Result<std::string> path = LookPath(spec.path);
  if (!path) return path.error();
  if (Error e = CheckExecArgs(*path, spec.argv, spec.env)) return e;

  Fd child_in;
  Fd feed;
  if (spec.stdin_text.empty()) {
    child_in = Fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!child_in.open()) return Error::FromErrno(errno, "open /dev/null");
    if (Error e = keepAboveStdio(child_in)) return e;
  } else {
    Result<Pipe> p = newPipe(false);
    if (!p) return p.error();
    child_in = std::move(p->read);
    feed = std::move(p->write);
  }
  Result<Pipe> out_pipe = newPipe(true);
  if (!out_pipe) return out_pipe.error();
  std::optional<Pipe> err_pipe;
  if (err) {
    Result<Pipe> p = newPipe(true);
    if (!p) return p.error();
    err_pipe = std::move(*p);
  }

  const int child_out = out_pipe->write.get();
  const int child_err = err_pipe ? err_pipe->write.get() : child_out;
  std::unique_ptr<StartedChild> child;
  {
    startTicket ticket;
    if (!ticket.valid()) return ErrCanceled;
    if (starter) child = starter(ctx, spec, *path, child_in.get(), child_out, child_err);
    if (!child) {
      // A call that gave up waiting for a starter, or a service that stopped
      // meanwhile, starts nothing.
      if (Error e = ctx.Err()) return e;
      if (!ticket.stillOpen()) return ErrCanceled;
      Result<pid_t> pid = spawnChild(*path, spec, child_in.get(), child_out, child_err);
      if (!pid) return pid.error();
      child = std::make_unique<spawnedChild>(*pid);
    }
  }
  // The child holds its own copies now; ours would hide its end of stream.
  child_in.Close();
  out_pipe->write.Close();
  if (err_pipe) err_pipe->write.Close();

  childIo io(std::move(feed), spec.stdin_text, std::move(out_pipe->read),
             err_pipe ? std::move(err_pipe->read) : Fd(), out, err);
  return superviseChild(ctx, *child, io, spec.grace);
}

}  // namespace brintel::process
