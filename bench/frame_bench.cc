// WriteFrame and ReadFrame on envelopes whose payload looks like a
// duckdb.query_json result: an array of row objects.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "ipc/frame.h"

namespace {

using brintel::ipc::Envelope;

// Pretty-printed rows, as the engine prints them, about `size` bytes.
std::string RowsPayload(size_t size) {
  std::string out = "[\n";
  for (int i = 0; out.size() + 120 < size; ++i) {
    if (i > 0) out += ",\n";
    out += "  {\"id\": " + std::to_string(i) + ", \"name\": \"customer <" + std::to_string(i) +
           "> & co\", \"amount\": 1234.5, \"active\": true, \"note\": null}";
  }
  out += "\n]";
  return out;
}

Envelope Reply(size_t size) { return {"reply", "req-1", "", "", 0, RowsPayload(size), ""}; }

void BM_WriteFrame(benchmark::State& state) {
  const Envelope env = Reply(state.range(0));
  int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (auto _ : state) {
    if (brintel::ipc::WriteFrame(fd, env)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * env.Payload.size());
  close(fd);
}

void BM_ReadFrame(benchmark::State& state) {
  const Envelope env = Reply(state.range(0));
  int fd = memfd_create("frame", MFD_CLOEXEC);
  if (brintel::ipc::WriteFrame(fd, env)) state.SkipWithError("write failed");
  const off_t size = lseek(fd, 0, SEEK_CUR);
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    auto got = brintel::ipc::ReadFrame(fd);
    if (!got.ok()) state.SkipWithError(got.error().message().c_str());
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(state.iterations() * size);
  close(fd);
}

// 1 KiB, 64 KiB and just under the 1 MiB frame limit once compacted.
BENCHMARK(BM_WriteFrame)->Arg(1 << 10)->Arg(64 << 10)->Arg(1000000);
BENCHMARK(BM_ReadFrame)->Arg(1 << 10)->Arg(64 << 10)->Arg(1000000);

}  // namespace

BENCHMARK_MAIN();
