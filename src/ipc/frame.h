// Frames on a stream: a 4-byte big-endian body length N, then N bytes of
// envelope JSON. 0 < N <= MaxFrameSize.
#pragma once

#include <cstddef>

#include "base/error.h"
#include "base/result.h"
#include "ipc/envelope.h"

namespace brintel::ipc {

inline constexpr size_t MaxFrameSize = 1024 * 1024;

// "ipc: frame exceeds max size"
extern const brintel::Error ErrFrameTooLarge;

// Encodes `env` and writes one frame to `fd`: the header in one write, the
// body in a second, each continued until every byte is delivered. Nothing is
// written when encoding fails or the body exceeds MaxFrameSize.
brintel::Error WriteFrame(int fd, const Envelope& env);

// Reads one frame from `fd` and decodes it. End of stream before the first
// byte is ErrEOF itself; after 1 to 3 header bytes ErrUnexpectedEOF.
Result<Envelope> ReadFrame(int fd);

}  // namespace brintel::ipc
