// What a process takes from the host when it starts and keeps: its resource
// limits and the local time zone (read from /etc/localtime; children get no
// TZ variable). A spawned child reads both afresh; a warm engine's worker
// has what its engine started with, unless it is told otherwise.
#pragma once

#include <sys/types.h>

#include <vector>

#include "zygote_protocol.h"

namespace brintel::run {

// This process's resource limits now, one per resource in order.
std::vector<zygote_wire::Limit> CurrentLimits();

// The limits of process `pid` (one of ours); empty when they cannot be read.
std::vector<zygote_wire::Limit> LimitsOf(pid_t pid);

// Whether a process holding `engine`'s limits can take on `wanted`: it may
// lower any limit and move a soft one below its hard one, but raising a
// hard limit takes a privilege it may not have.
bool CanTake(const std::vector<zygote_wire::Limit>& engine,
             const std::vector<zygote_wire::Limit>& wanted);

// What the local time zone file is now: which file /etc/localtime is (or
// points to) and when it changed. Equal stamps: the same zone.
struct ZoneStamp {
  struct file {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long mtime_sec = 0, mtime_nsec = 0;
    long ctime_sec = 0, ctime_nsec = 0;
    bool operator==(const file&) const = default;
  };
  file link;    // /etc/localtime itself
  file target;  // what it leads to
  bool operator==(const ZoneStamp&) const = default;
};
ZoneStamp LocalZoneStamp();

}  // namespace brintel::run
