/*
 * Works out what memory, threads and temporary space the calls may use, and cuts that into shares.
 * ReadHostFigures takes the lower of the host's and the cgroup's figures, MakeBudget fills the
 * settings left at 0 from them and checks the result, and SplitBudget and NewcomerShare divide the
 * finished Budget. The two dividing functions count on those checks: max_calls is at least 1 and
 * memory covers kMinCallMemory for each of them. In the reading helpers 0 means unknown or no
 * limit. No state is kept between calls.
 */
#include "run/budget.h"

#include <sched.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/byte_size.h"

namespace brintel::run {
namespace {

// The first number in a file, or 0.
uint64_t readNumber(const std::string& path) {
  std::ifstream in(path);
  uint64_t v = 0;
  if (!(in >> v)) return 0;
  return v;
}

// MemTotal of /proc/meminfo in bytes.
uint64_t hostMemory() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  while (in >> key >> kib) {
    if (key == "MemTotal:") return kib * 1024;
    // Drops the unit left on the line; otherwise "kB" would be read as the next key and the next
    // name would fail as a number, ending the loop.
    in.ignore(1 << 10, '\n');
  }
  return 0;
}

// The cgroup paths of this process by controller ("" for cgroup v2).
std::vector<std::pair<std::string, std::string>> ownCgroups() {
  std::vector<std::pair<std::string, std::string>> out;
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    // Lines look like "id:controllers:path", and only the first two colons split, so a path may
    // hold more. "4:cpu,cpuacct:/app" gives ("cpu", "/app") and ("cpuacct", "/app"); "0::/app"
    // gives ("", "/app").
    const size_t a = line.find(':');
    const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    std::stringstream controllers(line.substr(a + 1, b - a - 1));
    std::string c;
    const std::string path = line.substr(b + 1);
    if (controllers.str().empty()) out.emplace_back("", path);
    while (std::getline(controllers, c, ',')) out.emplace_back(c, path);
  }
  return out;
}

// A limit file under the controller's folder for this process, or its root
// when the process's own path is not visible there (a namespace).
uint64_t cgroupValue(const std::string& folder, const std::string& path, const std::string& file) {
  uint64_t v = readNumber(folder + path + "/" + file);
  return v != 0 ? v : readNumber(folder + "/" + file);
}

// The memory cgroup's limit, or 0 for none.
uint64_t cgroupMemory() {
  // Unlimited reads as a huge number (v1) or "max" (v2, which reads as 0).
  constexpr uint64_t kUnlimited = 1ull << 60;
  for (const auto& [controller, path] : ownCgroups()) {
    uint64_t v = 0;
    if (controller == "memory")
      v = cgroupValue("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes");
    if (controller.empty()) v = cgroupValue("/sys/fs/cgroup", path, "memory.max");
    // An entry without a usable limit does not end the search, since a host with both cgroup
    // versions mounted lists lines for each.
    if (v != 0 && v < kUnlimited) return v;
  }
  return 0;
}

// Cores of the CPU cgroup's quota (rounded up), or 0 for none.
uint64_t cgroupCores() {
  for (const auto& [controller, path] : ownCgroups()) {
    if (controller == "cpu") {
      std::ifstream quota("/sys/fs/cgroup/cpu" + path + "/cpu.cfs_quota_us");
      // Signed, because cgroup v1 writes -1 for no quota; the q > 0 test below then passes over
      // it.
      long long q = -1;
      if (!(quota >> q)) {
        std::ifstream root("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
        root >> q;
      }
      const uint64_t period = cgroupValue("/sys/fs/cgroup/cpu", path, "cpu.cfs_period_us");
      // Adding period - 1 rounds up: a quota of 150000 in a period of 100000 is 249999 / 100000 =
      // 2 cores.
      if (q > 0 && period > 0) return (static_cast<uint64_t>(q) + period - 1) / period;
    }
    if (controller.empty()) {
      std::ifstream in("/sys/fs/cgroup" + path + "/cpu.max");
      std::string q;
      uint64_t period = 0;
      // cpu.max holds the quota and the period, such as "250000 100000" (3 cores once rounded up)
      // or "max 100000" for no limit.
      if (in >> q >> period && q != "max" && period > 0) {
        return (std::strtoull(q.c_str(), nullptr, 10) + period - 1) / period;
      }
    }
  }
  return 0;
}

// cpu_set_t has a fixed size, and the call fails when the kernel's mask is larger; the count of
// online processors then stands in.
uint64_t affinityCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<uint64_t>(n) : 0;
  }
  return static_cast<uint64_t>(CPU_COUNT(&set));
}

}  // namespace

// A cgroup figure replaces the host's only when it is lower or the host's is unknown: 8 cores by
// affinity and a quota of 2 give 2. What cannot be read stays 0, which MakeBudget refuses unless a
// setting fills that part.
HostFigures ReadHostFigures(const std::string& temp_root) {
  HostFigures h;
  h.memory = hostMemory();
  if (uint64_t limit = cgroupMemory(); limit != 0 && (h.memory == 0 || limit < h.memory)) {
    h.memory = limit;
  }
  h.cores = affinityCores();
  if (uint64_t quota = cgroupCores(); quota != 0 && (h.cores == 0 || quota < h.cores)) {
    h.cores = quota;
  }
  struct statvfs fs;
  if (statvfs(temp_root.c_str(), &fs) == 0) {
    // f_bavail leaves out the blocks reserved for privileged users and counts in units of
    // f_frsize.
    h.free_space = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  }
  return h;
}

std::string CallTempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

Result<Budget> MakeBudget(const BudgetSettings& set, const HostFigures& host) {
  Budget b = set;
  // Dividing before multiplying keeps the product from overflowing, at the cost of a few bytes.
  if (b.memory == 0) b.memory = host.memory / 10 * 8;
  if (b.threads == 0) b.threads = host.cores;
  if (b.temp_space == 0) b.temp_space = host.free_space / 10 * 9;
  if (b.memory == 0) return Error::New("budget: cannot read the host's memory; set BRINTEL_MEMORY");
  if (b.threads == 0)
    return Error::New("budget: cannot count the host's cores; set BRINTEL_THREADS");
  if (b.temp_space == 0) {
    return Error::New("budget: no free space for temporary files; set BRINTEL_TEMP_SPACE");
  }
  const uint64_t by_memory = b.memory / kMinCallMemory;
  if (by_memory == 0) {
    return Error::New("BRINTEL_MEMORY: " + bytesize::Format(b.memory) +
                      " is less than one call's least share, " + bytesize::Format(kMinCallMemory));
  }
  if (b.max_calls == 0) {
    // With 8 threads and 640 MiB, by_memory is 10 and twice the threads is 16, so 10 calls may
    // run. A limit the operator set is refused when too high, not lowered.
    b.max_calls = std::max<uint64_t>(1, std::min(2 * b.threads, by_memory));
  } else if (b.max_calls > by_memory) {
    return Error::New("BRINTEL_MAX_CALLS: " + std::to_string(b.max_calls) +
                      " calls cannot each have " + bytesize::Format(kMinCallMemory) + " of " +
                      bytesize::Format(b.memory) + " of memory");
  }
  return b;
}

Share Reserve(const Budget& b) {
  constexpr uint64_t kMiB = 1 << 20;
  // The floor of 64 MiB decides for budgets below 2 GiB; 8 GiB gives 256 MiB. No threads are held
  // back.
  return Share{std::max(kMinCallMemory, b.memory / 32 / kMiB * kMiB), 0,
               std::max(kMiB, b.temp_space / 32 / kMiB * kMiB)};
}

// With 8192 MiB, 10 threads, 3 running calls and a higher max_calls, 256 MiB are kept back and
// 7936 / 3 rounds down to 2645 MiB each; the threads go 4, 3, 3.
std::vector<Share> SplitBudget(const Budget& budget, size_t running) {
  const uint64_t n = std::max<uint64_t>(1, running);
  constexpr uint64_t kMiB = 1 << 20;
  const Share kept = n < budget.max_calls ? Reserve(budget) : Share{};
  // The min keeps the unsigned subtraction from wrapping when the reserve is larger than the part,
  // as with temporary space under 1 MiB.
  const uint64_t memory = budget.memory - std::min(budget.memory, kept.memory);
  const uint64_t temp = budget.temp_space - std::min(budget.temp_space, kept.temp_space);
  std::vector<Share> shares(n);
  for (uint64_t i = 0; i < n; ++i) {
    Share& s = shares[i];
    s.memory = std::max(kMiB, memory / n / kMiB * kMiB);
    s.threads = std::max<uint64_t>(1, budget.threads / n + (i < budget.threads % n ? 1 : 0));
    s.temp_space = std::max(kMiB, temp / n / kMiB * kMiB);
  }
  return shares;
}

// With 8192 MiB and 10 threads, a lone call holds 7936 MiB and all 10 threads. A second finds 256
// MiB free, just the reserve, and gets that with 1 thread, though its balanced share would be 3968
// MiB and 5 threads. A third finds nothing free and gets no share here.
std::optional<Share> NewcomerShare(const Budget& budget, const Share& taken, size_t running) {
  if (running >= budget.max_calls) return std::nullopt;
  const Share reserve = Reserve(budget);
  const uint64_t free_memory = budget.memory - std::min(budget.memory, taken.memory);
  const uint64_t free_temp = budget.temp_space - std::min(budget.temp_space, taken.temp_space);
  if (free_memory < reserve.memory || free_temp < reserve.temp_space) return std::nullopt;
  // The last share has the fewest threads, as the remainder goes to the first ones.
  const Share balanced = SplitBudget(budget, running).back();
  constexpr uint64_t kMiB = 1 << 20;
  return Share{
      std::min(free_memory / kMiB * kMiB, balanced.memory),
      std::min(balanced.threads,
               std::max<uint64_t>(1, budget.threads - std::min(budget.threads, taken.threads))),
      std::min(free_temp / kMiB * kMiB, balanced.temp_space),
  };
}

std::string DescribeBudget(const Budget& b) {
  return "memory " + bytesize::Format(b.memory) + ", " + std::to_string(b.threads) +
         " threads, temporary space " + bytesize::Format(b.temp_space) + ", " +
         std::to_string(b.max_calls) + " running calls";
}

}  // namespace brintel::run
