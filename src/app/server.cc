#include "app/server.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "base/logger.h"
#include "ipc/serve.h"

namespace brintel::app {
namespace {

// Connection threads block on frame I/O and need little stack.
constexpr size_t kConnectionStack = 256 * 1024;

Result<int> Listen(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return Error::FromErrno(EINVAL, "bind");
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Error::FromErrno(errno, "socket");
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    Error err = Error::FromErrno(errno, "bind");
    close(fd);
    return err;
  }
  // The kernel caps the backlog at net.core.somaxconn, the system's maximum.
  if (listen(fd, INT_MAX) != 0) {
    Error err = Error::FromErrno(errno, "listen");
    close(fd);
    unlink(path.c_str());
    return err;
  }
  return fd;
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
  if (Error err = ipc::Serve(conn->ctx, conn->fd, *conn->dispatcher)) {
    Log("brintel: conn closed with error: " + err.message());
  }
  close(conn->fd);
  return nullptr;
}

Error StartConnection(const Context& ctx, int fd, const ipc::Dispatcher& d) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, kConnectionStack);
  auto* conn = new Connection{ctx, fd, &d};
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, ServeConnection, conn);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete conn;
    close(fd);
    return Error::FromErrno(rc, "start connection thread");
  }
  return {};
}

}  // namespace

Error serve(const Context& ctx, const std::string& socketPath, const ipc::Dispatcher& d) {
  RemovePath(socketPath);
  auto listener = Listen(socketPath);
  if (!listener.ok()) return Error::Wrap("listen " + socketPath + ": ", listener.error());
  const int lfd = *listener;
  struct Cleanup {
    const std::string& path;
    int fd;
    ~Cleanup() {
      unlink(path.c_str());
      close(fd);
    }
  } cleanup{socketPath, lfd};

  Log("brintel: listening on " + socketPath);
  for (;;) {
    // The shutdown context is watched together with the listener, so a
    // signal ends the accept loop without racing a close.
    pollfd fds[2] = {{lfd, POLLIN, 0}, {ctx.fd(), POLLIN, 0}};
    int n = poll(fds, ctx.fd() >= 0 ? 2 : 1, ctx.PollTimeoutMs());
    if (ctx.Done()) return {};
    if (n < 0 && errno != EINTR) return Error::Wrap("accept: ", Error::FromErrno(errno, "poll"));
    if (n <= 0 || !(fds[0].revents & POLLIN)) continue;
    int cfd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (cfd < 0) {
      // Interrupted accepts and connections aborted before we took them
      // are not failures.
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      return Error::Wrap("accept: ", Error::FromErrno(errno, "accept"));
    }
    if (Error err = StartConnection(ctx, cfd, d)) return Error::Wrap("accept: ", err);
  }
}

}  // namespace brintel::app
