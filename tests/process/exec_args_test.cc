// The checks made before a start agree with what the kernel's exec refuses,
// at the very byte where it starts refusing.
#include "process/exec_args.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

namespace brintel::process {
namespace {

// The expected messages below spell this path out, so they change with it.
const std::string kTrue = "/bin/true";

// Starts /bin/true with `argv` and `env`; 0 when it ran, else the errno.
int SpawnTrue(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  // The arrays end in a null pointer, as exec requires, and point into the caller's strings, which
  // must outlive the call.
  std::vector<char*> a, e;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, kTrue.c_str(), nullptr, nullptr, a.data(), e.data());
  // posix_spawn returns the error itself rather than setting errno. After a failure there is no
  // child to wait for; after a start the child is reaped and its exit status ignored.
  if (rc != 0) return rc;
  int status = 0;
  waitpid(pid, &status, 0);
  return 0;
}

// An argument list of `bytes` bytes of text in strings of 100,000.
std::vector<std::string> ArgsOf(size_t bytes) {
  std::vector<std::string> argv{"true"};
  // Keeps each string under the kernel's limit for a single one, so that only the total can be
  // refused. For 250,000 bytes the list is "true", two strings of 100,000 and one of 50,000.
  for (; bytes > 100000; bytes -= 100000) argv.emplace_back(100000, 'a');
  argv.emplace_back(bytes, 'a');
  return argv;
}

// The largest text that `fits` takes, by bisection.
template <typename Fits>
size_t Largest(Fits fits) {
  // The upper bound of 8 MiB is taken not to fit without being tried. Each round halves the gap,
  // 23 rounds in all, which is right only if `fits` never turns true again after turning false.
  size_t lo = 0, hi = 8u << 20;  // fits(lo), !fits(hi)
  while (hi - lo > 1) {
    const size_t mid = lo + (hi - lo) / 2;
    (fits(mid) ? lo : hi) = mid;
  }
  return lo;
}

// Changes the soft stack limit for one scope, since the kernel sizes the room for arguments by it.
// The hard limit stays, as an ordinary process could not raise it again.
class StackLimit {
 public:
  explicit StackLimit(rlim_t cur) {
    getrlimit(RLIMIT_STACK, &old_);
    rlimit set = old_;
    set.rlim_cur = cur;
    EXPECT_EQ(setrlimit(RLIMIT_STACK, &set), 0);
  }
  ~StackLimit() { setrlimit(RLIMIT_STACK, &old_); }

 private:
  rlimit old_{};
};

TEST(CheckExecArgs, RefusesTheWholeListWhereTheKernelDoes) {
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=/root"};
  rlimit now{};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &now), 0);
  for (rlim_t stack : {rlim_t{100} << 10, rlim_t{102401}, rlim_t{300} << 10, rlim_t{1} << 20,
                       rlim_t{8} << 20, RLIM_INFINITY}) {
    // A soft limit above the hard one cannot be set, so that size is left out.
    if (now.rlim_max != RLIM_INFINITY && stack > now.rlim_max) continue;
    StackLimit limit(stack);
    const size_t kernel = Largest([&](size_t n) { return SpawnTrue(ArgsOf(n), env) == 0; });
    // An Error is true when there is one, so `!` means the list fits.
    const size_t checked = Largest([&](size_t n) { return !CheckExecArgs(kTrue, ArgsOf(n), env); });
    EXPECT_EQ(checked, kernel) << "stack limit " << stack;
    EXPECT_EQ(SpawnTrue(ArgsOf(kernel + 1), env), E2BIG);
    EXPECT_EQ(CheckExecArgs(kTrue, ArgsOf(kernel + 1), env).message(),
              "fork/exec /bin/true: argument list too long");
  }
}

// The ending NUL counts: 131071 letters make 131072 bytes and pass, one more is refused. "A=" uses
// two of them, so 131069 letters are the most there.
TEST(CheckExecArgs, RefusesOneStringWhereTheKernelDoes) {
  struct Case {
    std::vector<std::string> argv, env;
  } cases[] = {
      {{"true", std::string(131071, 'a')}, {}},
      {{"true", std::string(131072, 'a')}, {}},
      {{"true"}, {"A=" + std::string(131069, 'a')}},
      {{"true"}, {"A=" + std::string(131070, 'a')}},
      {{std::string(131072, 'a')}, {}},
  };
  for (const Case& c : cases) {
    const int kernel = SpawnTrue(c.argv, c.env);
    const Error checked = CheckExecArgs(kTrue, c.argv, c.env);
    EXPECT_EQ(kernel == 0, !checked) << c.argv.back().size() << " " << checked.message();
    if (checked) {
      EXPECT_EQ(checked.message(), "fork/exec /bin/true: argument list too long");
    }
  }
}

TEST(CheckExecArgs, NulByteIsAnInvalidArgument) {
  // The explicit length keeps the NUL inside the string; a plain literal would stop before it, as
  // exec would.
  EXPECT_EQ(CheckExecArgs(kTrue, {"true", std::string("a\0b", 3)}, {}).message(),
            "fork/exec /bin/true: invalid argument");
  EXPECT_EQ(CheckExecArgs(kTrue, {"true"}, {std::string("A=\0", 3)}).message(),
            "fork/exec /bin/true: invalid argument");
  EXPECT_FALSE(CheckExecArgs(kTrue, {"true", "a"}, {"A=b"}));
}

}  // namespace
}  // namespace brintel::process
