// The warm engine's wire format: what the service and a resident copy of the
// bundled duckdb program (the zygote) say to each other.
//
// The service starts the program with one end of a socketpair inherited as
// a descriptor whose number is in the environment variable kChannelEnv;
// nothing a caller controls can set it, so only the service can ask for this
// mode. kHugePagesEnv "0" keeps the engine's code where the loader put it.
// The program's name (argv[0]) is its path followed by kTitleBytes spaces:
// room for the title that names each worker's call in its command line (ps,
// core files), and nothing that a program not ours would take for an
// argument. Over the
// channel, one call at a time (the service sends the next kCall once the
// previous one has its kStarted or kRefused):
//   zygote -> service  kHello    value = the zygote's pid, once it is ready
//   service -> zygote  kCall     length = body bytes; kCallFds descriptors:
//                                the call socket, stdin, stdout, stderr,
//                                the working directory (an O_PATH descriptor)
//                                and the share channel (kShareFdEnv)
// and over the call's own socket (a socketpair per call):
//   zygote -> service  kStarted  value = the worker's pid; one descriptor,
//                                the worker's pidfd
//                      kRefused  value = an errno saying why no worker runs
//   service -> worker  kGo       the worker may start; without it (the
//                                socket closes first) it ends unheard
//   worker -> service  kFinished value = the exit status the worker is about
//                                to end with, once its output is written
//   zygote -> service  kExited   value = the worker's wait status, once the
//                                zygote has reaped it
// kExited is the answer; kFinished (which comes first) stands in for it when
// the zygote died before it could reap the worker.
// Every message is one Header, followed by `length` bytes for kCall only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zygote_wire {

inline constexpr char kChannelEnv[] = "BRINTEL_ZYGOTE_FD";
inline constexpr char kHugePagesEnv[] = "BRINTEL_ZYGOTE_HUGE_PAGES";
inline constexpr uint32_t kMagic = 0x7a796733;  // "zyg3"

// A worker's title: its arguments joined by spaces, cut to this many bytes
// with the final NUL, so that a long statement shows only its beginning.
inline constexpr size_t kTitleBytes = 128;

enum Kind : uint32_t {
  kHello = 1,
  kCall = 2,
  kStarted = 3,
  kRefused = 4,
  kGo = 5,
  kExited = 6,
  kFinished = 7,
};

struct Header {
  uint32_t magic = kMagic;
  uint32_t kind = 0;
  int32_t value = 0;
  uint32_t length = 0;
};
static_assert(sizeof(Header) == 16);

// Descriptors sent with a kCall, in this order.
enum CallFd {
  kCallSocket = 0,
  kStdin = 1,
  kStdout = 2,
  kStderr = 3,
  kCwd = 4,
  kShare = 5,
  kCallFds = 6
};

// A call's body stays well inside what a request frame can carry.
inline constexpr uint32_t kMaxCallBytes = 16u << 20;

inline bool Valid(const Header& h, Kind want) { return h.magic == kMagic && h.kind == want; }

// A resource limit as getrlimit gives it, one per resource in order.
struct Limit {
  uint64_t cur;
  uint64_t max;
};

// The call's body: argc, envc, the number of limits (32-bit each), then
// every argument and every environment entry as a 32-bit length and its
// bytes, then the limits the worker takes (the service's own), then the
// confinement policy as a 32-bit length and its text (confine::Encode's;
// empty: unconfined), which the worker applies before the program's entry.
inline std::string EncodeCall(const std::vector<std::string>& argv,
                              const std::vector<std::string>& env, const std::vector<Limit>& limits,
                              const std::string& policy) {
  std::string out;
  auto put32 = [&out](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put32(static_cast<uint32_t>(argv.size()));
  put32(static_cast<uint32_t>(env.size()));
  put32(static_cast<uint32_t>(limits.size()));
  for (const auto* list : {&argv, &env}) {
    for (const std::string& s : *list) {
      put32(static_cast<uint32_t>(s.size()));
      out += s;
    }
  }
  out.append(reinterpret_cast<const char*>(limits.data()), limits.size() * sizeof(Limit));
  put32(static_cast<uint32_t>(policy.size()));
  out += policy;
  return out;
}

inline bool DecodeCall(std::string_view body, std::vector<std::string>* argv,
                       std::vector<std::string>* env, std::vector<Limit>* limits,
                       std::string* policy) {
  auto get32 = [&body](uint32_t* v) {
    if (body.size() < sizeof *v) return false;
    std::memcpy(v, body.data(), sizeof *v);
    body.remove_prefix(sizeof *v);
    return true;
  };
  uint32_t counts[3];
  if (!get32(&counts[0]) || !get32(&counts[1]) || !get32(&counts[2])) return false;
  std::vector<std::string>* lists[2] = {argv, env};
  for (int l = 0; l < 2; ++l) {
    lists[l]->clear();
    for (uint32_t i = 0; i < counts[l]; ++i) {
      uint32_t n = 0;
      if (!get32(&n) || n > body.size()) return false;
      lists[l]->emplace_back(body.substr(0, n));
      body.remove_prefix(n);
    }
  }
  const size_t limit_bytes = size_t{counts[2]} * sizeof(Limit);
  if (body.size() < limit_bytes) return false;
  limits->resize(counts[2]);
  std::memcpy(limits->data(), body.data(), limit_bytes);
  body.remove_prefix(limit_bytes);
  uint32_t n = 0;
  if (!get32(&n) || n != body.size()) return false;
  policy->assign(body);
  return !argv->empty();
}

// What the service tells the bundled program for one call: engine settings
// the program applies right after it opens a database, before any of the
// caller's SQL, -init or -cmd runs. They travel in this environment variable,
// which only the service sets (a worker's environment is part of its kCall),
// as NAME=VALUE lines; the program removes it from its environment.
inline constexpr char kSettingsEnv[] = "BRINTEL_ENGINE_SETTINGS";

// The call's share of the service's budget (memory_limit, threads,
// max_temp_directory_size) is among those settings, and may change while the
// call runs: the service then writes the new share on the share channel,
// the read end of a pipe that is descriptor kShareFd of a spawned program
// (kShareFdEnv names it) and the kShare descriptor of a kCall. Each update
// is a whole list of settings, encoded as above, followed by an empty line;
// the last one counts. The channel ends when the call does.
inline constexpr char kShareFdEnv[] = "BRINTEL_SHARE_FD";
inline constexpr int kShareFd = 3;

using Setting = std::pair<std::string, std::string>;

// False when a name or value holds a line break (or a name an '=').
inline bool EncodeSettings(const std::vector<Setting>& settings, std::string* out) {
  out->clear();
  for (const auto& [name, value] : settings) {
    if (name.empty() || name.find_first_of("=\n") != std::string::npos ||
        value.find('\n') != std::string::npos) {
      return false;
    }
    *out += name + "=" + value + "\n";
  }
  return true;
}

inline std::vector<Setting> DecodeSettings(std::string_view text) {
  std::vector<Setting> out;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    out.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
  }
  return out;
}

}  // namespace zygote_wire
