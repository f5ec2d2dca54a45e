// Child processes: every program the service starts (DuckDB, tar, install
// steps) goes through RunChild.
//
// The child is started with posix_spawn, default signal dispositions and an
// empty signal mask; its standard input is the given text through a pipe or
// the null device; standard output and standard error are drained into
// capBuffers. One poll loop feeds stdin, drains both pipes, watches the
// context's fd and a pidfd for the child's exit. Each child leads a process
// group of its own; when the context is done the whole group gets SIGKILL at
// once, and whatever of the group is still alive when the run ends is killed
// too, so nothing a child started outlives its run. A grace period starts when the context is done
// or the child is seen to exit, whichever comes first; it bounds the
// transfers (a grandchild may hold the pipes open). When it elapses a child
// still running is killed and the pipes are closed. The child is always
// reaped before RunChild returns; no descriptor outlives the call.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "process/cap_buffer.h"

namespace brintel::process {

// A child started some other way than by a spawn (a worker of the warm
// engine). RunChild supervises it as it does a spawned child: its exit shows
// on pidfd(), Kill ends it and its process group, Reap returns its wait
// status once it has ended.
class StartedChild {
 public:
  virtual ~StartedChild() = default;
  virtual pid_t pid() const = 0;
  virtual int pidfd() const = 0;
  virtual void Kill() = 0;
  virtual int Reap() = 0;
};

struct ChildSpec;

// Starts the child of `spec` (resolved to `path`) with the given standard
// descriptors, which it must not keep; nullptr leaves the start to a spawn.
// A starter that waits gives up once `ctx` is done.
using ChildStarter = std::function<std::unique_ptr<StartedChild>(
    const Context& ctx, const ChildSpec& spec, const std::string& path, int in, int out, int err)>;

struct ChildSpec {
  std::string path;               // what to execute, resolved by LookPath
  std::vector<std::string> argv;  // argv[0] included
  std::vector<std::string> env;   // the child's whole environment
  std::string stdin_text;         // empty: the null device
  std::chrono::milliseconds grace{5000};
  // The confinement policy (confine::Encode's text); empty: unconfined. A
  // spawned child is started through `launcher`, which confines itself and
  // then execs the program; a starter applies it its own way.
  std::string policy;
  std::string launcher;
  // The read end of the call's share channel (see shell/warm/zygote_protocol.h):
  // descriptor 3 of a spawned child, a worker's from its starter; -1: none.
  // The child gets a copy; the caller keeps and closes its own.
  int share_fd = -1;
};

struct ChildOutcome {
  int wait_status = 0;  // as from waitpid
  // A failed transfer (never the child leaving stdin unread), or the cut at
  // the end of the grace period.
  Error transfer_error;
  bool grace_expired = false;  // transfers were cut off by the grace period
};

// Runs the child to completion. `out` receives standard output; `err`
// receives standard error, or nullptr to send standard error into `out` too
// (one combined buffer). Fails only when the child cannot be started (see
// LookPath for the messages of a name that does not resolve; an argument or
// environment entry holding a NUL byte fails with "fork/exec PATH: invalid
// argument" and starts nothing) or the context is
// already done (the context's error); an exit status or signal is an outcome,
// not a failure. Writes to the child's input never raise SIGPIPE.
// Arguments and environment that exec would refuse (see CheckExecArgs) start
// nothing, whichever way the child would have started.
// A `starter`, when given, is asked first; the child is spawned when it
// gives none. Once StopStartingChildren has been called nothing starts: the
// run fails with "context canceled".
Result<ChildOutcome> RunChild(const Context& ctx, const ChildSpec& spec, capBuffer& out,
                              capBuffer* err, const ChildStarter& starter = nullptr);

// Resolves an executable name the way Go's os/exec.LookPath does: a name with
// a slash is used as given; otherwise the service's PATH is searched (an
// empty element meaning "."), and a match found through a relative element
// is refused. Errors read: exec: "NAME": executable file not found in $PATH,
// or exec: "NAME": cannot run executable found relative to current directory.
Result<std::string> LookPath(const std::string& name);

// Shutdown, in two steps, since the process exits without waiting for the
// runs to notice. StopStartingChildren makes RunChild start nothing more
// (a start already under way finishes). KillRunningChildren then waits a
// moment for the starts under way and sends SIGKILL to the process group of
// every child that RunChild has spawned and not yet reaped. Children of a
// starter are its to end.
void StopStartingChildren();
void KillRunningChildren();

// The service's own environment as NAME=value strings.
std::vector<std::string> FullEnvironment();

}  // namespace brintel::process
