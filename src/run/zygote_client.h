// The service's side of the warm engine: keeps one zygote of the bundled
// duckdb program running (a resident copy holding a loaded engine, see
// shell/zygote.h) and asks it for a worker per call instead of spawning.
//
// The zygote is started in the background with the children's environment
// and an inherited socketpair as its only channel. It is ready once it says
// hello; until then, and whenever it is dead, hung, refuses or answers
// out of turn, calls are spawned as usual. A zygote that was ready and ends
// is started again (after a pause that grows while it keeps failing); a
// program that ends without ever saying hello (an official DuckDB, which
// knows nothing of this) is left alone for good.
//
// A worker is started only once the service holds its pid and pidfd: the
// service then lets it go, so a call either runs in a worker or by a spawn,
// never both. Its exit status comes from the zygote, which reaps it; a
// worker whose zygote dies is killed with it and reported as killed.
//
// The zygote takes one call at a time; callers wait their turn in arrival
// order, each only until its own context ends, and the zygote counts as hung
// only when a call it has taken gets no answer within its reply time. A
// caller that finds kMaxWaiting callers already waiting spawns instead: the
// answer is the same, only dearer, where refusing would answer what a spawn
// never does.
//
// A worker takes the service's resource limits of the moment. A zygote
// that cannot (a hard limit of the service's is above the zygote's: raised
// since it started, or the zygote's lowered from outside) or that started
// before the local time zone last changed is retired: calls spawn until its
// successor is ready, and it is ended once its last worker has.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "process/fd.h"
#include "process/process.h"
#include "run/host_state.h"
#include "run/runner.h"

namespace brintel::run {

// Callers that may wait for the zygote at once; more spawn.
inline constexpr size_t kMaxWaiting = 256;

struct ZygoteOptions {
  // Move the engine's code onto huge pages (see shell/warm/huge_code_pages.h).
  bool huge_pages = true;
};

class Zygote : public std::enable_shared_from_this<Zygote> {
 public:
  // Starts `path` (a resolved executable) as a warm engine with `env`, the
  // environment every child gets.
  static std::shared_ptr<Zygote> Start(std::string path, std::vector<std::string> env,
                                       ZygoteOptions options = {});
  ~Zygote();
  Zygote(const Zygote&) = delete;
  Zygote& operator=(const Zygote&) = delete;

  // A starter for RunChild: a worker for children of this zygote's program,
  // nullptr (a spawn) for any other program or when no worker can be had.
  process::ChildStarter Starter();

  // Kills the zygote and every worker still running; none is started again,
  // and callers waiting for one leave the line.
  void Stop();

  // The ready zygote's pid, or 0. WaitReady waits until there is one.
  pid_t pid() const;
  bool WaitReady(std::chrono::milliseconds timeout) const;

  struct instance;  // one started zygote process

 private:
  Zygote(std::string path, std::vector<std::string> env, ZygoteOptions options);

  std::unique_ptr<process::StartedChild> startWorker(const Context& ctx,
                                                     const process::ChildSpec& spec, int in,
                                                     int out, int err);
  std::unique_ptr<process::StartedChild> askForWorker(const std::shared_ptr<instance>& inst,
                                                      const process::ChildSpec& spec,
                                                      const std::vector<zygote_wire::Limit>& limits,
                                                      int in, int out, int err);
  std::shared_ptr<instance> current() const;
  // A caller found the instance unusable: the supervisor kills and replaces it.
  void markBroken(const std::shared_ptr<instance>& inst);
  // The instance no longer matches the host: replaced, and ended once its
  // workers have.
  void retire(const std::shared_ptr<instance>& inst, const std::string& why);

  void supervise();
  bool superviseLoop();  // true when an engine was ever ready
  bool awaitHello(instance& inst);
  void watch(instance& inst);
  bool pause(std::chrono::milliseconds d);
  // Polls `fds` together with the retired instances' pidfds, then ends the
  // retired instances that are done.
  int pollAlongRetired(std::vector<pollfd>& fds, int timeout_ms);
  void endRetired(bool all);
  bool stopping() const;

  friend class zygoteWorker;
  void addWorker(instance& inst, int pidfd, pid_t pid);
  void removeWorker(instance& inst, int pidfd);

  const std::string path_;
  const std::vector<std::string> env_;
  const ZygoteOptions options_;
  process::Fd
      wake_;  // eventfd: Stop, a caller found the zygote broken, a retiree's last worker ended

  mutable std::mutex mu_;
  mutable std::condition_variable ready_;
  std::shared_ptr<instance> current_;
  bool stopped_ = false;
  bool settled_ = false;                    // the supervisor has ended: none will be ready
  std::unordered_map<int, pid_t> workers_;  // pidfd -> pid, while running
  // Supervisor only: retired zygotes whose workers still run.
  std::vector<std::shared_ptr<instance>> retired_;
  std::thread supervisor_;
};

// Starts a warm engine for the runner's program and has the runner use it.
// Null when the program cannot be resolved (its calls then fail as before).
std::shared_ptr<Zygote> AttachWarmEngine(Runner& runner, ZygoteOptions options = {});

}  // namespace brintel::run
