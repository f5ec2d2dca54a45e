// Frame reading and envelope decoding: any byte stream either yields an
// envelope or an error, and what decodes encodes back to a stable form.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "ipc/frame.h"

using namespace brintel::ipc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("frame", MFD_CLOEXEC);
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  lseek(fd, 0, SEEK_SET);
  while (true) {
    auto env = ReadFrame(fd);
    if (!env.ok()) break;
    std::string body;
    if (EncodeEnvelope(*env, body)) continue;  // a payload that is not JSON cannot go back out
    // After one round trip (invalid UTF-8 has become U+FFFD) encoding is stable.
    auto second = DecodeEnvelope(body);
    if (!second.ok()) abort();
    std::string body2, body3;
    if (EncodeEnvelope(*second, body2)) abort();
    auto third = DecodeEnvelope(body2);
    if (!third.ok() || EncodeEnvelope(*third, body3) || body3 != body2) abort();
  }
  (void)DecodeEnvelope(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
