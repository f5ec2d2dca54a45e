#include "process/exec_args.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace brintel::process {
namespace {

// Linux's limits (include/uapi/linux/binfmts.h, fs/exec.c): a string of at
// most 32 pages with its NUL; all strings and their pointers within a
// quarter of the stack limit, but never above three quarters of the default
// 8 MiB stack nor below 32 pages; and the strings alone, laid on the new
// stack below one pointer, within whole pages of the stack limit itself.
size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

bool fitsExec(size_t strings, size_t pointers) {
  constexpr size_t kDefaultStack = 8u << 20;
  size_t limit = kDefaultStack / 4 * 3;
  rlimit stack{};
  const bool bounded = getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY;
  if (bounded) limit = std::min<size_t>(limit, stack.rlim_cur / 4);
  limit = std::max(limit, 32 * pageSize());
  if (strings + pointers * sizeof(void*) > limit) return false;
  const size_t page = pageSize();
  const size_t stack_used = (strings + sizeof(void*) + page - 1) / page * page;
  return !bounded || stack_used <= stack.rlim_cur;
}

}  // namespace

Error CheckExecArgs(const std::string& path, const std::vector<std::string>& argv,
                    const std::vector<std::string>& env) {
  auto hasNul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (hasNul(path) || std::any_of(argv.begin(), argv.end(), hasNul) ||
      std::any_of(env.begin(), env.end(), hasNul)) {
    return Error::FromErrno(EINVAL, "fork/exec " + path);
  }
  const size_t max_string = 32 * pageSize();
  // The kernel copies the path too; an empty list still takes one pointer.
  size_t strings = path.size() + 1;
  for (const auto* list : {&argv, &env}) {
    for (const std::string& s : *list) {
      if (s.size() + 1 > max_string) return Error::FromErrno(E2BIG, "fork/exec " + path);
      strings += s.size() + 1;
    }
  }
  if (!fitsExec(strings, std::max<size_t>(argv.size(), 1) + env.size())) {
    return Error::FromErrno(E2BIG, "fork/exec " + path);
  }
  return Error();
}

}  // namespace brintel::process
