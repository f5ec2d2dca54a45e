/*
 * Captures resource limits and the state of the local time zone file in forms that can be compared
 * later. CurrentLimits and LimitsOf fill vectors indexed by resource number, which CanTake
 * compares entry by entry; one unreadable limit empties the whole vector.
 */
#include "run/host_state.h"

#include <sys/resource.h>
#include <sys/stat.h>

namespace brintel::run {
namespace {

constexpr char kLocalTime[] = "/etc/localtime";

ZoneStamp::file stampOf(const struct stat& st) {
  return {st.st_dev,          st.st_ino,         st.st_size,        st.st_mtim.tv_sec,
          st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

}  // namespace

std::vector<zygote_wire::Limit> CurrentLimits() {
  std::vector<zygote_wire::Limit> limits(RLIM_NLIMITS);
  for (int r = 0; r < RLIM_NLIMITS; ++r) {
    rlimit l{};
    if (getrlimit(r, &l) != 0) return {};
    limits[r] = {l.rlim_cur, l.rlim_max};
  }
  return limits;
}

std::vector<zygote_wire::Limit> LimitsOf(pid_t pid) {
  std::vector<zygote_wire::Limit> limits(RLIM_NLIMITS);
  for (int r = 0; r < RLIM_NLIMITS; ++r) {
    rlimit l{};
    if (prlimit(pid, static_cast<__rlimit_resource>(r), nullptr, &l) != 0) return {};
    limits[r] = {l.rlim_cur, l.rlim_max};
  }
  return limits;
}

bool CanTake(const std::vector<zygote_wire::Limit>& engine,
             const std::vector<zygote_wire::Limit>& wanted) {
  // An empty vector from a failed read does not match a full one.
  if (engine.size() != wanted.size()) return false;
  for (size_t r = 0; r < engine.size(); ++r) {
    // RLIM_INFINITY is the largest value, as the kernel compares them.
    if (wanted[r].max > engine[r].max || wanted[r].cur > wanted[r].max) return false;
  }
  return true;
}

ZoneStamp LocalZoneStamp() {
  ZoneStamp stamp;
  struct stat st;
  // Both stamps are needed: pointing the link elsewhere changes link, while rewriting the file
  // behind it changes only target. A failed call leaves its stamp at zeros.
  if (lstat(kLocalTime, &st) == 0) stamp.link = stampOf(st);
  if (stat(kLocalTime, &st) == 0) stamp.target = stampOf(st);
  return stamp;
}

}  // namespace brintel::run
