#include "app/hangup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace brintel::app {
namespace {

// One byte from `fd` within 10 s, or 0.
char nextByte(int fd) {
  pollfd p{fd, POLLIN, 0};
  char c = 0;
  if (poll(&p, 1, 10'000) != 1 || read(fd, &c, 1) != 1) return 0;
  return c;
}

// In a child of its own, as the watcher takes SIGHUP for the whole process:
// each SIGHUP runs the callback, none ends the process, SIGTERM still does.
TEST(WatchHangup, EachHangupRunsTheCallbackAndNoneEndsTheProcess) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    const int out = fds[1];
    if (WatchHangup([out] { (void)!write(out, "h", 1); })) _exit(3);
    (void)!write(out, "r", 1);
    for (;;) pause();
  }
  close(fds[1]);
  EXPECT_EQ(nextByte(fds[0]), 'r');
  for (int i = 0; i < 3; i++) {
    kill(pid, SIGHUP);
    EXPECT_EQ(nextByte(fds[0]), 'h') << "hangup " << i;
  }
  close(fds[0]);
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

}  // namespace
}  // namespace brintel::app
