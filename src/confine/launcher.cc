// brintel-confine: how the service spawns a program confined. It confines
// itself to the policy it is given, then execs the program, so the program
// keeps the launcher's pid (the service supervises and kills it by that pid)
// and can never undo the confinement.
//   brintel-confine POLICY PATH ARGV0 [ARG...]
// POLICY is confine::Encode's text; the environment passes through as is.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "confinement.h"

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: brintel-confine POLICY PATH ARGV0 [ARG...]\n", stderr);
    return 2;
  }
  confine::Policy policy;
  if (!confine::Decode(argv[1], &policy)) {
    std::fputs("brintel-confine: the policy does not parse\n", stderr);
    return 126;
  }
  if (std::string failed = confine::Apply(policy); !failed.empty()) {
    std::fprintf(stderr, "brintel-confine: cannot confine %s: %s\n", argv[2], failed.c_str());
    return 126;
  }
  execve(argv[2], argv + 3, environ);
  const int saved = errno;
  std::fprintf(stderr, "brintel-confine: exec %s: %s\n", argv[2], std::strerror(saved));
  return saved == ENOENT ? 127 : 126;
}
