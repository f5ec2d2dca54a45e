#include "warm/huge_code_pages.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/engine_api.h"

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

namespace shell {
namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

struct Range {
  uintptr_t start;
  uintptr_t end;
  int prot;
};

// The whole huge pages of each private, read-only mapping of the file that
// holds `code` (the engine library's code and constants). Only that file:
// it is the bulk of what a worker runs, and unlike the program's own
// constants in a sanitizer build, it has no guard zones a copy would trip.
std::vector<Range> ReadOnlyRangesOf(const void* code) {
  std::vector<Range> ranges;
  Dl_info info;
  if (dladdr(code, &info) == 0 || !info.dli_fbase) return ranges;
  const auto base = reinterpret_cast<uintptr_t>(info.dli_fbase);
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return ranges;
  unsigned long long library = 0;  // the inode of the mapping at the base
  char line[4096];
  while (std::fgets(line, sizeof line, maps)) {
    uintptr_t start = 0, end = 0;
    char perms[5] = {};
    unsigned long long offset = 0, inode = 0;
    unsigned major = 0, minor = 0;
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %4s %llx %x:%x %llu", &start, &end, perms,
                    &offset, &major, &minor, &inode) != 7) {
      continue;
    }
    if (start == base) library = inode;
    if (library == 0 || inode != library) continue;
    if (perms[0] != 'r' || perms[1] != '-' || perms[3] != 'p') continue;
    const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = end & ~(kHugePage - 1);
    if (last <= first) continue;
    ranges.push_back({first, last, PROT_READ | (perms[2] == 'x' ? PROT_EXEC : 0)});
  }
  std::fclose(maps);
  return ranges;
}

// Copies [start, end) onto huge pages and moves the copy in its place. The
// copy is never writable and executable at once, and it replaces the
// original only once it is wholly on huge pages: on small pages it would
// cost each fork more than it saves.
void MoveToHugePages(const Range& r) {
  const size_t length = r.end - r.start;
  const size_t reserved = length + kHugePage;  // room to align the copy
  void* area = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return;
  const uintptr_t area_start = reinterpret_cast<uintptr_t>(area);
  const uintptr_t copy_start = (area_start + kHugePage - 1) & ~(kHugePage - 1);
  auto* copy = reinterpret_cast<void*>(copy_start);
  // The unaligned head and tail of the reservation are not needed.
  if (copy_start > area_start) munmap(area, copy_start - area_start);
  const uintptr_t tail = copy_start + length;
  if (area_start + reserved > tail) {
    munmap(reinterpret_cast<void*>(tail), area_start + reserved - tail);
  }
  bool moved = false;
  if (madvise(copy, length, MADV_HUGEPAGE) == 0) {
    std::memcpy(copy, reinterpret_cast<const void*>(r.start), length);
    // The move unmaps the original first: were it then to fail, this
    // process would lose its code and die. A zygote that dies before it is
    // ready is not started again, and calls run by spawning.
    moved = madvise(copy, length, MADV_COLLAPSE) == 0 && mprotect(copy, length, r.prot) == 0 &&
            mremap(copy, length, length, MREMAP_MAYMOVE | MREMAP_FIXED,
                   reinterpret_cast<void*>(r.start)) != MAP_FAILED;
  }
  if (!moved) munmap(copy, length);
}

}  // namespace

void MoveCodeToHugePages() {
  for (const Range& r : ReadOnlyRangesOf(reinterpret_cast<const void*>(&duckdb_open_ext))) {
    MoveToHugePages(r);
  }
}

}  // namespace shell
