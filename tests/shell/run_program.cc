/*
 * Starts the duckdb binary as a child process, waits for it, and packs its output, error text and
 * exit code or signal into an Outcome. The plain runner connects the child to files, so nothing
 * can block on a full pipe and the results are read once the child has ended. The piped runner has
 * to feed and drain at the same time, so a thread writes the input while the caller reads. Both
 * put scratch files with fixed names in the caller's directory, so runs sharing a directory must
 * follow one another.
 */
#include "run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace shell_test {

// mkdtemp replaces the X's in place, which is why the pattern is a modifiable string. If it fails,
// the caller gets /tmp itself.
std::string MakeTempDir() {
  std::string pattern = "/tmp/shell_test.XXXXXX";
  char* dir = mkdtemp(pattern.data());
  return dir ? dir : "/tmp";
}

// The temporary stream is closed at the end of its statement, so the text is on file before the
// path is returned. An existing file is replaced.
std::string WriteFile(const std::string& dir, const std::string& name, const std::string& text) {
  std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Outcome RunDuckdb(const std::vector<std::string>& args, const std::string& input,
                  const std::string& dir, const std::vector<std::string>& env, int fd3) {
  std::string program = BRINTEL_BIN_DIR "/duckdb";
  std::string in_path = input.empty() ? "/dev/null" : WriteFile(dir, ".stdin", input);
  std::string out_path = dir + "/.stdout";
  std::string err_path = dir + "/.stderr";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child performs these actions in the order they are added, so the redirections are opened
  // before it changes directory.
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<char*> argv{program.data()};
  // Pointers are taken only once the vector is complete, since growing it could move the strings;
  // the environment below follows the same rule.
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copies = {"PATH=/usr/bin:/bin"};
  env_copies.insert(env_copies.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : env_copies) envp.push_back(e.data());
  envp.push_back(nullptr);

  Outcome outcome;
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    outcome.err = "cannot start " + program;
    return outcome;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.out = ReadFile(out_path);
  outcome.err = ReadFile(err_path);
  return outcome;
}

Outcome RunDuckdbPiped(const std::vector<std::string>& args, const std::string& input,
                       const std::string& dir, int out_lines) {
  std::string program = BRINTEL_BIN_DIR "/duckdb";
  std::string err_path = dir + "/.stderr";
  int in_pipe[2];
  int out_pipe[2];
  // Close-on-exec keeps the pipes' original ends out of the child; the dup2 copies at 0 and 1 do
  // not inherit the flag. If the child held the write end of its own input, it would never see the
  // end of it.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return Outcome{"", "cannot make a pipe", -1, 0};
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return Outcome{"", "cannot make a pipe", -1, 0};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<char*> argv{program.data()};
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string path_env = "PATH=/usr/bin:/bin";
  char* envp[] = {path_env.data(), nullptr};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the write end of the output, the read loop would never see its end.
  close(in_pipe[0]);
  close(out_pipe[1]);
  Outcome outcome;
  if (spawned != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    outcome.err = "cannot start " + program;
    return outcome;
  }
  // The writer may block until the program reads, and gets EPIPE rather than
  // a SIGPIPE for this process when it never does.
  std::thread writer([fd = in_pipe[1], &input] {
    // A SIGPIPE from write goes to the writing thread, so blocking it here alone is enough.
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
    size_t done = 0;
    while (done < input.size()) {
      ssize_t n = write(fd, input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  });
  char buffer[4096];
  int lines = 0;
  while (out_lines < 0 || lines < out_lines) {
    ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    // Counting goes byte by byte, so the result stops right after the last wanted newline even if
    // the read brought more: with out_lines 1, "a\n1\n" gives "a\n".
    for (ssize_t i = 0; i < n && (out_lines < 0 || lines < out_lines); i++) {
      outcome.out += buffer[i];
      if (buffer[i] == '\n') lines++;
    }
  }
  // Closing before waiting matters: a program still writing would otherwise block on a full pipe
  // and never end.
  close(out_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Once the child has ended, a blocked write fails and the thread finishes. The thread refers to
  // input, so it must be joined before returning.
  writer.join();
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.err = ReadFile(err_path);
  return outcome;
}

}  // namespace shell_test
