#include "app/server.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <new>

#include "app/listen_socket.h"
#include "base/logger.h"
#include "ipc/hangup_watch.h"
#include "ipc/serve.h"

namespace brintel::app {
namespace {

// Connection threads block on frame I/O and need little stack.
constexpr size_t kConnectionStack = 256 * 1024;

// Temporary shortages while accepting: wait and try again, as Go's HTTP
// server does, from 5 ms doubling up to 1 s.
constexpr int kAcceptBackoffFirstMs = 5;
constexpr int kAcceptBackoffMaxMs = 1000;

bool temporaryAcceptError(int err) {
  return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

// Removes a stale socket, file or empty directory; nothing there is fine.
void RemovePath(const std::string& path) {
  if (unlink(path.c_str()) != 0) rmdir(path.c_str());
}

struct Connection {
  Context ctx;
  int fd;
  const ipc::Dispatcher* dispatcher;
};

void* ServeConnection(void* arg) {
  std::unique_ptr<Connection> conn(static_cast<Connection*>(arg));
  // An exception (memory exhausted in a library call) ends this connection
  // only.
  try {
    if (Error err = ipc::Serve(conn->ctx, conn->fd, *conn->dispatcher)) {
      Log("brintel: conn closed with error: " + err.message());
    }
  } catch (const std::exception& e) {
    Log(std::string("brintel: conn closed with error: ") + e.what());
  } catch (...) {
    Log("brintel: conn closed with error: unexpected exception");
  }
  close(conn->fd);
  return nullptr;
}

// Serves the connection in a detached thread. When no thread can be had the
// connection is closed and the listener goes on.
void StartConnection(const Context& ctx, int fd, const ipc::Dispatcher& d) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, kConnectionStack);
  auto* conn = new (std::nothrow) Connection{ctx, fd, &d};
  pthread_t thread;
  int rc = conn ? pthread_create(&thread, &attr, ServeConnection, conn) : ENOMEM;
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete conn;
    close(fd);
    Log("brintel: conn closed with error: " +
        Error::FromErrno(rc, "start connection thread").message());
  }
}

}  // namespace

Error serve(const Context& ctx, const std::string& socketPath, const ipc::Dispatcher& d) {
  RemovePath(socketPath);
  Result<ListeningSocket> listener = ListenUnix(socketPath);
  if (!listener.ok()) return Error::Wrap("listen " + socketPath + ": ", listener.error());
  const int lfd = listener->fd;
  struct Cleanup {
    const std::string& path;
    const ListeningSocket& socket;
    ~Cleanup() {
      RemoveOwnSocket(path, socket);
      close(socket.fd);
    }
  } cleanup{socketPath, *listener};

  // Without it requests still run, only not cut short by a caller's hang-up.
  if (Error err = ipc::StartHangupWatcher()) Log("brintel: " + err.message());
  Log("brintel: listening on " + socketPath);
  int backoff_ms = 0;  // > 0 while accepting waits out a shortage
  for (;;) {
    // The shutdown context is watched together with the listener, so a
    // signal ends the accept loop without racing a close. While backing off
    // only the context is watched.
    pollfd fds[2] = {{ctx.fd(), POLLIN, 0}, {lfd, POLLIN, 0}};
    const int nfds = backoff_ms > 0 ? 1 : 2;
    int n = poll(fds, nfds, ctx.PollTimeoutMs(backoff_ms > 0 ? backoff_ms : -1));
    if (ctx.Done()) return {};
    if (n < 0 && errno != EINTR) return Error::Wrap("accept: ", Error::FromErrno(errno, "poll"));
    if (backoff_ms == 0 && (n <= 0 || !(fds[1].revents & POLLIN))) continue;
    int cfd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (cfd < 0) {
      const int err = errno;
      // Interrupted accepts and connections aborted before we took them
      // are not failures.
      if (err == EINTR || err == ECONNABORTED || err == EAGAIN) {
        backoff_ms = 0;
        continue;
      }
      if (temporaryAcceptError(err)) {
        if (backoff_ms == 0) {
          Log("brintel: " + Error::FromErrno(err, "accept").message() + "; retrying with back-off");
        }
        backoff_ms =
            backoff_ms == 0 ? kAcceptBackoffFirstMs : std::min(backoff_ms * 2, kAcceptBackoffMaxMs);
        continue;
      }
      return Error::Wrap("accept: ", Error::FromErrno(err, "accept"));
    }
    backoff_ms = 0;
    StartConnection(ctx, cfd, d);
  }
}

}  // namespace brintel::app
