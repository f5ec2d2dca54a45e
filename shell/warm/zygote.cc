#include "warm/zygote.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "commands/options.h"
#include "commands/program.h"
#include "confinement.h"
#include "engine/engine_api.h"
#include "session/shell.h"
#include "warm/huge_code_pages.h"
#include "warm/zygote_protocol.h"

extern char** environ;

namespace shell {
namespace {

using zygote_wire::Header;

struct Worker {
  pid_t pid;
  int pidfd;
  int call;  // the call's socket, for the exit status
};

// The engine, opened as the program opens an in-memory database, but with
// one thread: the zygote forks, and a fork copies only the calling thread.
duckdb_database OpenHeldEngine() {
  duckdb_config config = nullptr;
  if (duckdb_create_config(&config) == DuckDBError) return nullptr;
  // Configured as the shell configures a database it opens, plus one thread.
  duckdb_set_config(config, "duckdb_api", "cli");
  duckdb_set_config(config, "threads", "1");
  duckdb_database db = nullptr;
  char* error = nullptr;
  duckdb_state state = duckdb_open_ext(nullptr, &db, config, &error);
  duckdb_destroy_config(&config);
  duckdb_free(error);
  return state == DuckDBError ? nullptr : db;
}

// Threads of this process, from /proc/self/stat (the 20th field).
int ThreadCount() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) return -1;
  const char* p = stat.c_str() + close_paren + 2;  // the 3rd field, the state
  for (int field = 3; field < 20 && *p; ++field) {
    p = std::strchr(p, ' ');
    if (!p) return -1;
    ++p;
  }
  return std::atoi(p);
}

// Descriptors open now, 3 and up, sorted.
std::vector<int> OpenDescriptors() {
  std::vector<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return fds;
  const int own = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    int fd = std::atoi(e->d_name);
    if (fd >= 3 && fd != own) fds.push_back(fd);
  }
  closedir(dir);
  std::sort(fds.begin(), fds.end());
  return fds;
}

// Closes every descriptor from 3 up except those in `keep` (sorted).
void CloseAllBut(const std::vector<int>& keep) {
  unsigned first = 3;
  for (int fd : keep) {
    if (static_cast<unsigned>(fd) > first) syscall(SYS_close_range, first, fd - 1, 0);
    first = static_cast<unsigned>(fd) + 1;
  }
  syscall(SYS_close_range, first, ~0U, 0);
}

bool SendHeader(int fd, const Header& h, int pass_fd = -1) {
  iovec iov{const_cast<Header*>(&h), sizeof h};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (pass_fd >= 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &pass_fd, sizeof(int));
  }
  ssize_t n;
  do {
    n = sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof h);
}

bool ReadFull(int fd, char* data, size_t size) {
  while (size > 0) {
    ssize_t n = read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads one header and the descriptors that came with it (at most `max`;
// surplus ones are closed). False at end of stream or on a failed read.
bool RecvHeader(int fd, Header* h, std::vector<int>* fds, size_t max) {
  iovec iov{h, sizeof *h};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * zygote_wire::kCallFds)];
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int got;
      std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof got);
      if (fds->size() < max) {
        fds->push_back(got);
      } else {
        close(got);
      }
    }
  }
  if (n <= 0) return false;
  return ReadFull(fd, reinterpret_cast<char*>(h) + n, sizeof *h - static_cast<size_t>(n));
}

void CloseAll(std::vector<int>& fds) {
  for (int fd : fds) close(fd);
  fds.clear();
}

// Whether this run opens a plain in-memory database, the one the zygote
// holds: decided by the program's own reading of its arguments, as the
// shell decides when it opens (anything that changes how a database opens
// makes it open its own).
bool UsesHeldEngine(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Invocation inv;
  std::string error;
  if (!ParseCommandLine(static_cast<int>(args.size()), argv.data(), &inv, &error)) return false;
  const OpenOptions& open = inv.open;
  return open.path == ":memory:" && !open.read_only && !open.allow_unsigned && !open.unredacted &&
         open.storage_version.empty() && !open.safe && !inv.safe;
}

// The zygote's command line, which each worker overwrites with its call's.
char* title_start = nullptr;
size_t title_size = 0;

// Takes the command line's bytes (the program's path and the room the
// service left after it) as the place for workers' titles; the zygote
// itself shows its path alone.
void KeepTitleArea(int argc, char** argv) {
  if (argc < 1 || !argv[0]) return;
  char* end = argv[0] + std::strlen(argv[0]) + 1;
  for (int i = 1; i < argc && argv[i] == end; ++i) end += std::strlen(argv[i]) + 1;
  title_start = argv[0];
  title_size = static_cast<size_t>(end - argv[0]);
  size_t path = std::strlen(argv[0]);
  while (path > 0 && argv[0][path - 1] == ' ') --path;
  std::memset(argv[0] + path, 0, title_size - path);
}

// Names the call in the worker's command line as a spawn of it would read,
// cut to the title's size: ps and a core file show which call it was.
// Library messages that name the program give the call's name too.
void SetTitle(const std::vector<std::string>& args) {
  program_invocation_name = strdup(args[0].c_str());
  const char* slash = std::strrchr(program_invocation_name, '/');
  program_invocation_short_name = slash ? const_cast<char*>(slash + 1) : program_invocation_name;
  if (!title_start) return;
  const size_t room = std::min(title_size, zygote_wire::kTitleBytes) - 1;
  std::string title;
  for (const std::string& a : args) {
    if (title.size() >= room) break;
    if (&a != &args[0]) title += ' ';
    title.append(a, 0, room - std::min(room, title.size()));
  }
  title.resize(std::min(title.size(), room));
  std::memset(title_start, 0, title_size);
  std::memcpy(title_start, title.data(), title.size());
}

// The service's resource limits, which a spawned child would have.
void TakeLimits(const std::vector<zygote_wire::Limit>& limits) {
  for (size_t r = 0; r < limits.size() && r < RLIM_NLIMITS; ++r) {
    const rlimit l{static_cast<rlim_t>(limits[r].cur), static_cast<rlim_t>(limits[r].max)};
    // The service raises no hard limit beyond the zygote's; should one still
    // fail, the worker keeps the zygote's.
    setrlimit(static_cast<int>(r), &l);
  }
}

// The call's socket in a worker, for its kFinished.
int worker_call = -1;
// The descriptors a worker runs with besides its standard streams, sorted.
std::vector<int> worker_kept;

// Tells the service the status this worker is about to end with: should the
// zygote die before it reaps the worker, the call still has its status.
void ReportFinished(int status) {
  SendHeader(worker_call, Header{.kind = zygote_wire::kFinished, .value = status});
}

// Whether the run holds a file open that the worker did not start with: a
// database file (an attached one, say), which closing checkpoints and rids
// of its write-ahead log, as the program's end does. Unknown counts as yes.
bool HoldsFiles() {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return true;
  const int own = dirfd(dir);
  bool files = false;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    if (fd < 3 || fd == own || std::binary_search(worker_kept.begin(), worker_kept.end(), fd)) {
      continue;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) {
      files = true;
      break;
    }
  }
  closedir(dir);
  return files;
}

// The temporary folder the service made for this worker's call, if any.
std::string call_temp_folder;

// Whether `dir` holds no entry (false also when it cannot be read).
bool EmptyFolder(const char* dir) {
  DIR* d = opendir(dir);
  if (!d) return false;
  bool empty = true;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
  }
  closedir(d);
  return empty;
}

// The end of a worker's run on the held engine: an in-memory database that
// left nothing on disk and holds no file open needs no teardown (which
// would copy most of the zygote's pages only to free them), so the worker
// ends at once. The run's own connection tells where temporary files would
// be: a connection made for the question costs a worker as much as its
// query.
void FinishWithoutTeardown(duckdb_connection conn, int status) {
  bool spilled = true;
  duckdb_client_context context = nullptr;
  duckdb_connection_get_client_context(conn, &context);
  duckdb_value value =
      context ? duckdb_client_context_get_config_option(context, "temp_directory", nullptr)
              : nullptr;
  if (char* dir = value ? duckdb_get_varchar(value) : nullptr) {
    struct stat st;
    // The call's own folder, which the service made and removes, counts
    // only once something is in it.
    spilled = dir[0] != '\0' && (dir == call_temp_folder ? !EmptyFolder(dir) : stat(dir, &st) == 0);
    duckdb_free(dir);
  }
  if (value) duckdb_destroy_value(&value);
  if (context) duckdb_destroy_client_context(&context);
  // The engine removes its temporary files and checkpoints attached files as
  // it closes.
  if (spilled || HoldsFiles()) return;
  std::fflush(nullptr);
  ReportFinished(status);
  _exit(status);
}

// The forked worker: becomes the process the service would have spawned
// for this call, then runs the program. `fds` are the call's descriptors;
// `keep` the engine's own.
[[noreturn]] void RunWorker(duckdb_database held, std::vector<int>& fds,
                            std::vector<std::string>& args, std::vector<std::string>& env,
                            const std::vector<zygote_wire::Limit>& limits,
                            const std::string& policy, const std::vector<int>& keep, pid_t zygote) {
  // What a spawned child starts with: default dispositions, an empty mask,
  // a process group of its own.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  setpgid(0, 0);
  // A worker whose zygote died can no longer report its exit status: it
  // ends with it, and its caller reports it as killed.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != zygote) _exit(127);
  if (dup2(fds[zygote_wire::kStdin], 0) < 0 || dup2(fds[zygote_wire::kStdout], 1) < 0 ||
      dup2(fds[zygote_wire::kStderr], 2) < 0 || fchdir(fds[zygote_wire::kCwd]) != 0) {
    _exit(127);
  }
  // The service says go once it holds the pid; a service that gave up on
  // this call closes the socket instead, and nothing runs.
  Header go;
  std::vector<int> none_expected;
  if (!RecvHeader(fds[zygote_wire::kCallSocket], &go, &none_expected, 0) ||
      !zygote_wire::Valid(go, zygote_wire::kGo)) {
    _exit(127);
  }
  // Nothing of the zygote's: its channel, other calls' sockets and pidfds.
  worker_call = fds[zygote_wire::kCallSocket];
  worker_kept = keep;
  worker_kept.insert(std::upper_bound(worker_kept.begin(), worker_kept.end(), worker_call),
                     worker_call);
  // The share channel, by which the service changes the call's share.
  const int share_channel = fds[zygote_wire::kShare];
  worker_kept.insert(std::upper_bound(worker_kept.begin(), worker_kept.end(), share_channel),
                     share_channel);
  CloseAllBut(worker_kept);
  TakeLimits(limits);
  SetTitle(args);
  // Confined before the program's entry, in this process, so that its rules
  // name this worker's own entries (/proc/self); nothing runs unconfined.
  if (!policy.empty()) {
    confine::Policy p;
    std::string failed = confine::Decode(policy, &p) ? confine::Apply(p) : "bad policy";
    if (!failed.empty()) {
      const std::string line = args[0] + ": cannot confine the call: " + failed + "\n";
      if (write(2, line.data(), line.size()) < 0) {
        // Nowhere else to say it; the status tells.
      }
      ReportFinished(126);
      _exit(126);
    }
  }

  static std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  environ = envp.data();

  ProgramHooks hooks;
  hooks.share_channel = share_channel;
  if (const char* told = std::getenv(zygote_wire::kSettingsEnv)) {
    hooks.settings = zygote_wire::DecodeSettings(told);
    unsetenv(zygote_wire::kSettingsEnv);
    for (const auto& [name, value] : hooks.settings) {
      if (name == "temp_directory") call_temp_folder = value;
    }
  }
  if (UsesHeldEngine(args)) {
    hooks.preopened = held;
    hooks.finished = FinishWithoutTeardown;
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int status = RunProgram(static_cast<int>(args.size()), argv.data(), hooks);
  std::fflush(nullptr);
  ReportFinished(status);
  std::exit(status);
}

void Refuse(int call, int reason) {
  SendHeader(call, Header{.kind = zygote_wire::kRefused, .value = reason});
}

// Takes one call from the channel and starts its worker. False when the
// channel ended or spoke out of turn, or this process can no longer fork
// safely: the zygote then stops and the service starts a fresh one.
bool ServeCall(int channel, duckdb_database held, const std::vector<int>& keep,
               std::vector<Worker>& workers) {
  Header h;
  std::vector<int> fds;
  if (!RecvHeader(channel, &h, &fds, zygote_wire::kCallFds)) {
    CloseAll(fds);
    return false;
  }
  if (!zygote_wire::Valid(h, zygote_wire::kCall) || fds.size() != zygote_wire::kCallFds ||
      h.length > zygote_wire::kMaxCallBytes) {
    CloseAll(fds);
    return false;
  }
  std::string body(h.length, '\0');
  std::vector<std::string> args, env;
  std::vector<zygote_wire::Limit> limits;
  std::string policy;
  if (!ReadFull(channel, body.data(), body.size())) {
    CloseAll(fds);
    return false;
  }
  if (!zygote_wire::DecodeCall(body, &args, &env, &limits, &policy)) {
    Refuse(fds[zygote_wire::kCallSocket], EINVAL);
    CloseAll(fds);
    return true;
  }
  // A fork copies only this thread: with any other running (the engine's
  // or a library's), the worker could inherit a lock nobody will release.
  if (ThreadCount() != 1) {
    Refuse(fds[zygote_wire::kCallSocket], EDEADLK);
    CloseAll(fds);
    return false;
  }
  const pid_t self = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    Refuse(fds[zygote_wire::kCallSocket], errno);
    CloseAll(fds);
    return true;
  }
  if (pid == 0) RunWorker(held, fds, args, env, limits, policy, keep, self);
  // Set here as well as in the worker, so that the group exists before the
  // service learns the pid.
  setpgid(pid, pid);
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    Refuse(fds[zygote_wire::kCallSocket], errno);
    CloseAll(fds);
    return true;
  }
  fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  // A service that went away meanwhile closes its end; the worker then
  // hears no go and ends. It is reaped like any other.
  SendHeader(fds[zygote_wire::kCallSocket],
             Header{.kind = zygote_wire::kStarted, .value = static_cast<int32_t>(pid)}, pidfd);
  workers.push_back({pid, pidfd, fds[zygote_wire::kCallSocket]});
  fds.erase(fds.begin());
  CloseAll(fds);
  return true;
}

// Reaps a worker that ended and tells its caller the status. What it
// started in its group dies with it, while the group's id is still its own.
void Reap(Worker& w) {
  kill(-w.pid, SIGKILL);
  int status = 0;
  pid_t got;
  do {
    got = waitpid(w.pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got != w.pid) return;
  SendHeader(w.call, Header{.kind = zygote_wire::kExited, .value = status});
  close(w.call);
  close(w.pidfd);
  w.pid = 0;
}

}  // namespace

int ShareChannel() {
  const char* named = std::getenv(zygote_wire::kShareFdEnv);
  const bool ours = named && std::string_view(named) == std::to_string(zygote_wire::kShareFd);
  // Nothing the run starts sees it.
  unsetenv(zygote_wire::kShareFdEnv);
  struct stat st;
  if (!ours || fstat(zygote_wire::kShareFd, &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
  fcntl(zygote_wire::kShareFd, F_SETFD, FD_CLOEXEC);
  return zygote_wire::kShareFd;
}

int ZygoteChannel() {
  const char* named = std::getenv(zygote_wire::kChannelEnv);
  if (!named) return -1;
  std::string text = named;
  unsetenv(zygote_wire::kChannelEnv);
  // The service binds the engine's symbols at load time for the zygote, once
  // for all its workers; the setting is not theirs.
  unsetenv("LD_BIND_NOW");
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  int fd = std::atoi(text.c_str());
  struct stat st;
  int type = 0, domain = 0;
  socklen_t len = sizeof type;
  if (fd < 3 || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode) ||
      getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) {
    return -1;
  }
  len = sizeof domain;
  if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 || domain != AF_UNIX) return -1;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

int ServeZygote(int channel, int argc, char** argv) {
  KeepTitleArea(argc, argv);
  const char* huge = std::getenv(zygote_wire::kHugePagesEnv);
  const bool huge_pages = !huge || std::strcmp(huge, "0") != 0;
  unsetenv(zygote_wire::kHugePagesEnv);
  duckdb_database held = OpenHeldEngine();
  if (!held || ThreadCount() != 1) return 1;
  if (huge_pages) MoveCodeToHugePages();
  std::vector<int> keep = OpenDescriptors();
  std::erase(keep, channel);
  if (!SendHeader(channel,
                  Header{.kind = zygote_wire::kHello, .value = static_cast<int32_t>(getpid())})) {
    return 1;
  }
  std::vector<Worker> workers;
  std::vector<pollfd> polled;
  for (;;) {
    polled.assign(1, pollfd{channel, POLLIN, 0});
    for (const Worker& w : workers) polled.push_back({w.pidfd, POLLIN, 0});
    if (poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    for (size_t i = 1; i < polled.size(); ++i) {
      if (polled[i].revents) Reap(workers[i - 1]);
    }
    std::erase_if(workers, [](const Worker& w) { return w.pid == 0; });
    // The service closed the channel (it stopped or died, or broke the
    // protocol): workers still running die with this process.
    if (polled[0].revents && !ServeCall(channel, held, keep, workers)) return 0;
  }
}

}  // namespace shell
