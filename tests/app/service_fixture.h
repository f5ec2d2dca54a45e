// Runs the brintel executable as the host daemon does and talks to it over
// its socket.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ipc/frame.h"

extern char** environ;

namespace brintel::testing {

inline std::string MakeTempDir() {
  char dir[] = "/tmp/brintel-test-XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  return dir;
}

// A started service process with its standard error captured.
class ServiceProcess {
 public:
  // Starts BRINTEL_BIN_DIR/brintel (or another of its programs) with
  // `args`; `env` entries NAME=value are added to (or replace) the test's own
  // environment. A `wrapper` command runs first and execs the service (so
  // the pid stays the service's).
  ServiceProcess(std::vector<std::string> args, std::vector<std::string> env = {},
                 std::vector<std::string> wrapper = {}, const std::string& program = "brintel") {
    args.insert(args.begin(), std::string(BRINTEL_BIN_DIR) + "/" + program);
    args.insert(args.begin(), wrapper.begin(), wrapper.end());
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      bool replaced = false;
      for (const auto& x : env)
        replaced |= kv.substr(0, kv.find('=') + 1) == x.substr(0, x.find('=') + 1);
      if (!replaced) envs.push_back(kv);
    }
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    reader_ = std::thread([this, fd = fds[0]] {
      char buf[4096];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) {
        std::lock_guard<std::mutex> lock(mu_);
        stderr_.append(buf, n);
      }
      close(fd);
    });
  }
  // A test that ended early stops the service as the host does, so that it
  // kills the children of calls still running; only a service that does not
  // end within seconds is killed outright (and its children may outlive it).
  ~ServiceProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        if (reader_.joinable()) reader_.join();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    Wait();
  }

  std::string Stderr() {
    std::lock_guard<std::mutex> lock(mu_);
    return stderr_;
  }

  // Waits until standard error contains `text`.
  bool WaitForLog(const std::string& text,
                  std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (Stderr().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Waits for the process to end; returns its wait status.
  int Wait() {
    int status = 0;
    if (pid_ > 0) {
      waitpid(pid_, &status, 0);
      pid_ = -1;
      status_ = status;
      if (reader_.joinable()) reader_.join();
    }
    return status_;
  }
  void Signal(int sig) { kill(pid_, sig); }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  std::thread reader_;
  std::mutex mu_;
  std::string stderr_;
};

inline int Dial(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends one request on `fd` and returns the answer.
inline ipc::Envelope Call(int fd, const std::string& method, const std::string& payload = "",
                          const std::string& id = "1") {
  ipc::Envelope req{"req", id, method, "", 0, payload, ""};
  EXPECT_FALSE(ipc::WriteFrame(fd, req));
  auto answer = ipc::ReadFrame(fd);
  EXPECT_TRUE(answer.ok()) << answer.error().message();
  return answer.ok() ? *answer : ipc::Envelope{};
}

// Number of open descriptors of process `pid`.
inline int CountFds(pid_t pid) {
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n - 2;
}

// The pids of the children of every thread of `pid`.
inline std::set<pid_t> Children(pid_t pid) {
  std::set<pid_t> out;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::ifstream in(dir + "/" + e->d_name + "/children");
      pid_t child;
      while (in >> child) out.insert(child);
    }
    closedir(d);
  }
  return out;
}

}  // namespace brintel::testing
