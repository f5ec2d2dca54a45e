/*
 * Collects descriptor moves and signal and group settings, then starts the program with one
 * posix_spawn. Each step runs only while rc is 0, so the first error skips the rest and reaches
 * the shared cleanup. On success the caller owns the child and must wait for it.
 */
#include "process/clean_spawn.h"

#include <spawn.h>

#include <csignal>

namespace brintel::process {

Result<pid_t> SpawnClean(const std::string& path, char* const argv[], char* const envp[],
                         std::span<const int> fds) {
  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions)) return Error::FromErrno(rc, "posix_spawn");
  posix_spawnattr_t attr;
  if (int rc = posix_spawnattr_init(&attr)) {
    posix_spawn_file_actions_destroy(&actions);
    return Error::FromErrno(rc, "posix_spawn");
  }
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  int rc = 0;
  // dup2 clears close-on-exec on the copies only.
  for (size_t i = 0; rc == 0 && i < fds.size(); ++i) {
    // With fds {5, 7} the child gets 0 and 1, and closing starts at 2.
    rc = posix_spawn_file_actions_adddup2(&actions, fds[i], static_cast<int>(i));
  }
  // Descriptors the service inherited without close-on-exec stay ours too.
  if (rc == 0)
    rc = posix_spawn_file_actions_addclosefrom_np(&actions, static_cast<int>(fds.size()));
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  // Zero makes the child's pid its group id.
  if (rc == 0) rc = posix_spawnattr_setpgroup(&attr, 0);
  if (rc == 0) {
    // The values set above take effect only through these flags.
    rc = posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  }
  pid_t pid = -1;
  if (rc == 0) rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, envp);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Error::FromErrno(rc, "fork/exec " + path);
  return pid;
}

}  // namespace brintel::process
