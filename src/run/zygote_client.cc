#include "run/zygote_client.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "base/logger.h"
#include "process/clean_spawn.h"
#include "run/turn_queue.h"
#include "zygote_protocol.h"

namespace brintel::run {

using process::ChildSpec;
using process::Fd;
using process::StartedChild;
using zygote_wire::Header;
using Clock = std::chrono::steady_clock;

namespace {

// How long a start may take before the zygote counts as hung: its hello
// (loading the engine), a worker's pid once it has taken the call, a
// worker's exit status once it ended.
constexpr std::chrono::seconds kHelloTimeout{30};
constexpr std::chrono::seconds kReplyTimeout{5};
// Pauses between restarts: doubled per quick failure, up to the cap; a
// zygote that served this long resets them.
constexpr std::chrono::milliseconds kFirstPause{50};
constexpr std::chrono::milliseconds kMaxPause{5000};
constexpr std::chrono::seconds kHealthyAfter{10};
// Starts that may fail (killed before ready) before the engine is given up.
constexpr int kMaxFailedStarts = 5;

int msUntil(Clock::time_point t) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 0x7fffffff));
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, msUntil(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

// True when the signal was sent: the process had not been reaped yet (its
// id, and its process group's, are still its own).
bool killPidfd(int pidfd) {
  return syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
}

// Wakes the supervisor.
void wakeUp(const Fd& wake) {
  uint64_t one = 1;
  if (write(wake.get(), &one, sizeof one) < 0) {
    // The counter is full: the supervisor wakes anyway.
  }
}

// Moves a descriptor to 4 or above, so that placing the zygote's standard
// streams and channel (0 to 3) cannot overwrite it.
Error keepAbove3(Fd& fd) {
  if (fd.get() > 3) return Error();
  int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, 4);
  if (moved < 0) return Error::FromErrno(errno, "fcntl");
  fd = Fd(moved);
  return Error();
}

// Sends all of `data` with `fds` attached to its first byte; false on any
// failure or when the deadline passes (the channel is then unusable).
bool sendAll(int sock, std::string_view data, const int* fds, size_t nfds,
             Clock::time_point deadline) {
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * zygote_wire::kCallFds)] = {};
  bool attach = nfds > 0;
  while (!data.empty()) {
    iovec iov{const_cast<char*>(data.data()), data.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (attach) {
      msg.msg_control = control;
      msg.msg_controllen = CMSG_SPACE(sizeof(int) * nfds);
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int) * nfds);
      std::memcpy(CMSG_DATA(c), fds, sizeof(int) * nfds);
    }
    ssize_t n = sendmsg(sock, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      attach = false;
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && waitFor(sock, POLLOUT, deadline)) continue;
    return false;
  }
  return true;
}

// Receives one header, and at most one descriptor with it, by the deadline.
bool recvHeader(int sock, Header* h, Fd* passed, Clock::time_point deadline) {
  char* at = reinterpret_cast<char*>(h);
  size_t left = sizeof *h;
  while (left > 0) {
    if (!waitFor(sock, POLLIN, deadline)) return false;
    iovec iov{at, left};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(sock, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); n > 0 && c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int got;
        std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof got);
        if (passed && !passed->open()) {
          *passed = Fd(got);
        } else {
          close(got);  // more than the message carries: not ours to keep
        }
      }
    }
    if (n <= 0) return false;
    at += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

struct Zygote::instance {
  pid_t pid = 0;
  Fd pidfd;
  Fd channel;
  TurnQueue turns{kMaxWaiting};      // one call at a time on the channel
  std::atomic<bool> broken{false};   // takes no more calls
  std::atomic<bool> retired{false};  // broken because the host changed, not itself
  std::atomic<int> workers{0};       // running, not yet reaped
  // What the zygote started with: its limits (for when they cannot be read
  // from outside) and the local time zone.
  std::vector<zygote_wire::Limit> limits;
  ZoneStamp zone;
};

// A worker of the zygote, supervised by RunChild as a spawned child is.
class zygoteWorker final : public StartedChild {
 public:
  zygoteWorker(std::shared_ptr<Zygote> owner, std::shared_ptr<Zygote::instance> inst, pid_t pid,
               Fd pidfd, Fd call)
      : owner_(std::move(owner)),
        inst_(std::move(inst)),
        pid_(pid),
        pidfd_(std::move(pidfd)),
        call_(std::move(call)) {
    owner_->addWorker(*inst_, pidfd_.get(), pid_);
  }
  ~zygoteWorker() override {
    if (!reaped_) Reap();
  }

  pid_t pid() const override { return pid_; }
  int pidfd() const override { return pidfd_.get(); }

  // The pidfd reaches the worker whatever happened to its pid. The group
  // kill reaches what it started, and is sent only while the worker is not
  // yet reaped: the zygote reaps it, so afterwards its id may be another's.
  void Kill() override {
    if (killPidfd(pidfd_.get())) kill(-pid_, SIGKILL);
  }

  // Waits for the worker's end, then takes its status from the zygote. With
  // the zygote gone or silent, the status the worker said it ends with; a
  // worker that said none died with its zygote: reported as killed.
  int Reap() override {
    reaped_ = true;
    pollfd p{pidfd_.get(), POLLIN, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    owner_->removeWorker(*inst_, pidfd_.get());
    int status = SIGKILL;  // the wait status of a child killed by SIGKILL
    const auto deadline = Clock::now() + kReplyTimeout;
    Header h;
    while (recvHeader(call_.get(), &h, nullptr, deadline)) {
      if (zygote_wire::Valid(h, zygote_wire::kExited)) return h.value;
      if (!zygote_wire::Valid(h, zygote_wire::kFinished)) break;
      status = (h.value & 0xff) << 8;  // the wait status of that exit
    }
    owner_->markBroken(inst_);
    return status;
  }

 private:
  std::shared_ptr<Zygote> owner_;
  std::shared_ptr<Zygote::instance> inst_;
  pid_t pid_;
  Fd pidfd_;
  Fd call_;
  bool reaped_ = false;
};

Zygote::Zygote(std::string path, std::vector<std::string> env, ZygoteOptions options)
    : path_(std::move(path)),
      env_(std::move(env)),
      options_(options),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

std::shared_ptr<Zygote> Zygote::Start(std::string path, std::vector<std::string> env,
                                      ZygoteOptions options) {
  std::shared_ptr<Zygote> z(new Zygote(std::move(path), std::move(env), options));
  // The supervisor takes no signals: they are the service's to handle, in
  // whichever thread it chooses, also when it starts this one first.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  z->supervisor_ = std::thread([raw = z.get()] { raw->supervise(); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return z;
}

Zygote::~Zygote() { Stop(); }

process::ChildStarter Zygote::Starter() {
  return [self = shared_from_this()](const Context& ctx, const ChildSpec& spec,
                                     const std::string& path, int in, int out,
                                     int err) -> std::unique_ptr<StartedChild> {
    if (path != self->path_) return nullptr;
    return self->startWorker(ctx, spec, in, out, err);
  };
}

void Zygote::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!stopped_) {
      stopped_ = true;
      for (const auto& [pidfd, pid] : workers_) {
        if (killPidfd(pidfd)) kill(-pid, SIGKILL);
      }
      if (current_) current_->turns.Close();
    }
  }
  if (wake_.open()) wakeUp(wake_);
  if (supervisor_.joinable() && supervisor_.get_id() != std::this_thread::get_id()) {
    supervisor_.join();
  }
}

pid_t Zygote::pid() const {
  std::lock_guard<std::mutex> lock(mu_);
  return current_ ? current_->pid : 0;
}

bool Zygote::WaitReady(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  ready_.wait_for(lock, timeout, [this] { return current_ != nullptr || stopped_ || settled_; });
  return current_ != nullptr;
}

std::shared_ptr<Zygote::instance> Zygote::current() const {
  std::lock_guard<std::mutex> lock(mu_);
  return current_;
}

bool Zygote::stopping() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stopped_;
}

void Zygote::markBroken(const std::shared_ptr<instance>& inst) {
  if (inst->broken.exchange(true)) return;
  inst->turns.Close();
  wakeUp(wake_);
}

void Zygote::retire(const std::shared_ptr<instance>& inst, const std::string& why) {
  if (inst->broken.exchange(true)) return;
  inst->retired = true;
  inst->turns.Close();
  Log("brintel: warm engine (pid " + std::to_string(inst->pid) + ") " + why + "; starting another");
  wakeUp(wake_);
}

void Zygote::addWorker(instance& inst, int pidfd, pid_t pid) {
  inst.workers++;
  std::lock_guard<std::mutex> lock(mu_);
  workers_[pidfd] = pid;
  // A worker that started as the service stopped is not left behind.
  if (stopped_ && killPidfd(pidfd)) kill(-pid, SIGKILL);
}

void Zygote::removeWorker(instance& inst, int pidfd) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    workers_.erase(pidfd);
  }
  // A retired zygote is ended once its last worker has been reaped.
  if (--inst.workers == 0 && inst.retired) wakeUp(wake_);
}

std::unique_ptr<StartedChild> Zygote::startWorker(const Context& ctx, const ChildSpec& spec, int in,
                                                  int out, int err) {
  std::shared_ptr<instance> inst = current();
  if (!inst || inst->broken) return nullptr;
  // What a spawned child would take from the host now, against what the
  // zygote holds now (its limits may have been changed from outside too).
  std::vector<zygote_wire::Limit> limits = CurrentLimits();
  std::vector<zygote_wire::Limit> held = LimitsOf(inst->pid);
  if (held.empty()) held = inst->limits;
  if (!CanTake(held, limits)) {
    retire(inst, "has a hard limit below the service's");
    return nullptr;
  }
  if (LocalZoneStamp() != inst->zone) {
    retire(inst, "started before the local time zone changed");
    return nullptr;
  }
  // The reply time runs from when the zygote takes the call, so a caller
  // waits its turn first, and leaves the line when its context ends. With
  // the line full, or the zygote broken meanwhile, it spawns.
  switch (inst->turns.Take(ctx)) {
    case TurnQueue::Outcome::kTaken:
      break;
    case TurnQueue::Outcome::kFull:
    case TurnQueue::Outcome::kDone:
    case TurnQueue::Outcome::kClosed:
      return nullptr;
  }
  std::unique_ptr<StartedChild> worker = askForWorker(inst, spec, limits, in, out, err);
  inst->turns.Release();
  // A retired zygote is ended once no call is on its way to it either.
  if (inst->retired) wakeUp(wake_);
  return worker;
}

// Sends one call to the zygote, whose turn the caller holds, and lets the
// worker go once its pid and pidfd are here.
std::unique_ptr<StartedChild> Zygote::askForWorker(const std::shared_ptr<instance>& inst,
                                                   const ChildSpec& spec,
                                                   const std::vector<zygote_wire::Limit>& limits,
                                                   int in, int out, int err) {
  if (inst->broken) return nullptr;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
  Fd call(pair[0]), theirs(pair[1]);
  Fd cwd(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!cwd.open()) return nullptr;

  // The share channel travels with the call's descriptors (without one, the
  // null device, which reads as its end), so the variable that names a
  // spawned program's is not the worker's.
  std::vector<std::string> env = spec.env;
  const std::string share_prefix = std::string(zygote_wire::kShareFdEnv) + "=";
  std::erase_if(env, [&](const std::string& e) { return e.starts_with(share_prefix); });
  Fd null_share;
  if (spec.share_fd < 0) {
    null_share = Fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!null_share.open()) return nullptr;
  }
  const std::string body = zygote_wire::EncodeCall(spec.argv, env, limits, spec.policy);
  if (body.size() > zygote_wire::kMaxCallBytes) return nullptr;
  Header h{.kind = zygote_wire::kCall, .length = static_cast<uint32_t>(body.size())};
  std::string message(reinterpret_cast<const char*>(&h), sizeof h);
  message += body;
  const int fds[zygote_wire::kCallFds] = {
      theirs.get(), in, out, err, cwd.get(), spec.share_fd >= 0 ? spec.share_fd : null_share.get()};
  const auto deadline = Clock::now() + kReplyTimeout;
  if (!sendAll(inst->channel.get(), message, fds, zygote_wire::kCallFds, deadline)) {
    markBroken(inst);
    return nullptr;
  }
  theirs.Close();
  cwd.Close();

  Header reply;
  Fd pidfd;
  if (!recvHeader(call.get(), &reply, &pidfd, deadline)) {
    // Dead or hung; a worker it may have forked hears no go and ends.
    markBroken(inst);
    return nullptr;
  }
  if (zygote_wire::Valid(reply, zygote_wire::kRefused)) return nullptr;
  if (!zygote_wire::Valid(reply, zygote_wire::kStarted) || reply.value <= 0 || !pidfd.open()) {
    markBroken(inst);
    return nullptr;
  }
  const Header go{.kind = zygote_wire::kGo};
  if (!sendAll(call.get(), std::string_view(reinterpret_cast<const char*>(&go), sizeof go), nullptr,
               0, deadline)) {
    killPidfd(pidfd.get());
    return nullptr;
  }
  return std::make_unique<zygoteWorker>(shared_from_this(), inst, reply.value, std::move(pidfd),
                                        std::move(call));
}

// ---- the supervisor: one thread keeps one zygote running ----

namespace {

// Starts the program with its channel as descriptor 3, the null device as
// standard input and output, the service's standard error, default signal
// handling, in a process group of its own (the terminal's signals are for
// the service, which ends the zygote itself).
Result<pid_t> spawnZygote(const std::string& path, const std::vector<std::string>& env,
                          const ZygoteOptions& options, int channel) {
  Fd null_dev(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_dev.open()) return Error::FromErrno(errno, "open /dev/null");
  if (Error e = keepAbove3(null_dev)) return e;
  std::vector<std::string> full_env = env;
  full_env.push_back(std::string(zygote_wire::kChannelEnv) + "=3");
  full_env.push_back(std::string(zygote_wire::kHugePagesEnv) + (options.huge_pages ? "=1" : "=0"));
  // Every symbol bound before the first fork: otherwise each worker binds
  // again what it calls (and copies the pages that hold the bindings).
  full_env.push_back("LD_BIND_NOW=1");
  std::vector<char*> envp;
  for (std::string& e : full_env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The path, and room for the workers' titles, which the zygote blanks.
  std::string arg0 = path + std::string(zygote_wire::kTitleBytes, ' ');
  char* argv[] = {arg0.data(), nullptr};

  // The engine's stderr is the service's, so its few lines reach the log.
  const int fds[] = {null_dev.get(), null_dev.get(), STDERR_FILENO, channel};
  return process::SpawnClean(path, argv, envp.data(), fds);
}

void drainWake(const Fd& wake) {
  uint64_t count;
  if (read(wake.get(), &count, sizeof count) < 0) {
    // Nothing to reset.
  }
}

// Kills an instance's zygote (and with it any worker it still has) and
// reaps it.
void endInstance(Zygote::instance& inst) {
  killPidfd(inst.pidfd.get());
  int status = 0;
  while (waitpid(inst.pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

int Zygote::pollAlongRetired(std::vector<pollfd>& fds, int timeout_ms) {
  const size_t own = fds.size();
  for (const auto& r : retired_) fds.push_back({r->pidfd.get(), POLLIN, 0});
  int n = poll(fds.data(), fds.size(), timeout_ms);
  const int saved = errno;
  fds.resize(own);
  endRetired(false);
  errno = saved;
  return n;
}

void Zygote::endRetired(bool all) {
  std::erase_if(retired_, [all](const std::shared_ptr<instance>& r) {
    pollfd p{r->pidfd.get(), POLLIN, 0};
    const bool busy = r->workers > 0 || r->turns.held();
    if (!all && busy && poll(&p, 1, 0) == 0) return false;
    endInstance(*r);
    return true;
  });
}

bool Zygote::awaitHello(instance& inst) {
  const auto deadline = Clock::now() + kHelloTimeout;
  for (;;) {
    std::vector<pollfd> fds = {
        {inst.channel.get(), POLLIN, 0}, {inst.pidfd.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    int n = pollAlongRetired(fds, msUntil(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || stopping()) return false;
    if (fds[0].revents) {
      Header h;
      return recvHeader(inst.channel.get(), &h, nullptr, deadline) &&
             zygote_wire::Valid(h, zygote_wire::kHello) && h.value == inst.pid;
    }
    if (fds[1].revents) return false;  // ended before it was ready
    drainWake(wake_);
  }
}

// Returns when the zygote ended, spoke out of turn, was found broken by a
// caller or retired, or the service stops.
void Zygote::watch(instance& inst) {
  for (;;) {
    std::vector<pollfd> fds = {
        {inst.channel.get(), POLLIN, 0}, {inst.pidfd.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (pollAlongRetired(fds, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents || fds[1].revents || stopping() || inst.broken) return;
    drainWake(wake_);
    if (inst.broken) return;
  }
}

// Sleeps unless the service stops first; false when it stops.
bool Zygote::pause(std::chrono::milliseconds d) {
  const auto until = Clock::now() + d;
  while (!stopping()) {
    std::vector<pollfd> fds = {{wake_.get(), POLLIN, 0}};
    int n = pollAlongRetired(fds, msUntil(until));
    if (n == 0) return true;
    if (n > 0) drainWake(wake_);
  }
  return false;
}

void Zygote::supervise() {
  if (!superviseLoop() && !stopping()) {
    Log("brintel: no warm engine: " + path_ + " did not answer as one; its calls spawn it");
  }
  endRetired(true);
  {
    std::lock_guard<std::mutex> lock(mu_);
    settled_ = true;
  }
  ready_.notify_all();
}

bool Zygote::superviseLoop() {
  bool ever_ready = false;
  int failed_starts = 0;
  std::chrono::milliseconds next_pause = kFirstPause;
  while (!stopping()) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return ever_ready;
    auto inst = std::make_shared<instance>();
    inst->channel = Fd(pair[0]);
    Fd theirs(pair[1]);
    if (keepAbove3(theirs)) return ever_ready;
    // Taken before the start, so that a change during it retires the zygote.
    inst->zone = LocalZoneStamp();
    const std::vector<zygote_wire::Limit> limits = CurrentLimits();
    Result<pid_t> pid = spawnZygote(path_, env_, options_, theirs.get());
    theirs.Close();
    if (!pid) return ever_ready;  // the program cannot be started; calls will say why
    inst->pid = *pid;
    inst->pidfd = Fd(static_cast<int>(syscall(SYS_pidfd_open, *pid, 0)));
    if (!inst->pidfd.open()) {
      kill(*pid, SIGKILL);
      waitpid(*pid, nullptr, 0);
      return ever_ready;  // no pidfds on this system: no workers either
    }
    const auto started = Clock::now();
    const bool ready = awaitHello(*inst);
    if (ready) {
      ever_ready = true;
      // The limits it has, as read from outside; else those it was given.
      inst->limits = LimitsOf(*pid);
      if (inst->limits.empty()) inst->limits = limits;
      Log("brintel: warm engine ready (pid " + std::to_string(*pid) + ")");
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (!stopped_) current_ = inst;
      }
      ready_.notify_all();
      watch(*inst);
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (current_ == inst) current_ = nullptr;
    }
    inst->turns.Close();
    int status = 0;
    pollfd ended{inst->pidfd.get(), POLLIN, 0};
    if (inst->retired && !stopping() && poll(&ended, 1, 0) == 0) {
      // Its workers run on; it is ended after the last of them.
      retired_.push_back(inst);
      wakeUp(wake_);
    } else {
      killPidfd(inst->pidfd.get());
      while (waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (stopping()) break;
    // A program that ends on its own without a hello is not ours (an
    // official DuckDB, say): it is not started again. Ours killed during its
    // start is, a few times.
    if (!ever_ready && (WIFEXITED(status) || ++failed_starts >= kMaxFailedStarts)) break;
    if (ever_ready && !inst->retired) {
      Log("brintel: warm engine (pid " + std::to_string(*pid) + ") ended; starting another");
    }
    if (Clock::now() - started >= kHealthyAfter) next_pause = kFirstPause;
    // A retired zygote was well: its successor starts at once.
    if (inst->retired) continue;
    if (!pause(next_pause)) break;
    next_pause = std::min(next_pause * 2, kMaxPause);
  }
  return ever_ready;
}

std::shared_ptr<Zygote> AttachWarmEngine(Runner& runner, ZygoteOptions options) {
  if (runner.base.empty()) return nullptr;
  Result<std::string> path = process::LookPath(runner.base[0]);
  if (!path) return nullptr;
  std::shared_ptr<Zygote> zygote = Zygote::Start(*path, runner.childEnv(), options);
  runner.starter = zygote->Starter();
  return zygote;
}

}  // namespace brintel::run
