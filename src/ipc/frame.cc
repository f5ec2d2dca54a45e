/*
 * Moves envelopes over a descriptor as length-prefixed frames. WriteFrame encodes and checks the
 * size before its first write, so a refused envelope leaves the stream in step and Serve can send
 * a short error in its place. ReadFrame checks the length before it allocates, then reads and
 * decodes the body. Both rely on helper loops that carry on after short transfers and interrupted
 * calls.
 */
#include "ipc/frame.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

namespace brintel::ipc {

const brintel::Error ErrFrameTooLarge = brintel::Error::New("ipc: frame exceeds max size");

namespace {

brintel::Error WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return brintel::Error::FromErrno(errno, "write");
    }
    // write may take only part, say 10 of 30 bytes; the next round sends the other 20.
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

// Reads exactly `size` bytes: ErrEOF when the stream ends before the first
// byte, ErrUnexpectedEOF when it ends after some.
brintel::Error ReadFull(int fd, char* data, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, data + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return brintel::Error::FromErrno(errno, "read");
    }
    if (n == 0) return got == 0 ? ErrEOF : ErrUnexpectedEOF;
    got += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

brintel::Error WriteFrame(int fd, const Envelope& env) {
  std::string frame(4, '\0');  // header placeholder; body follows
  if (auto err = EncodeEnvelope(env, frame)) {
    return brintel::Error::Wrap("ipc: marshal envelope: ", err);
  }
  size_t n = frame.size() - 4;
  if (n > MaxFrameSize) return ErrFrameTooLarge;
  // Big-endian: a 300-byte body is 0x12C, so the header is 00 00 01 2C.
  frame[0] = static_cast<char>(n >> 24);
  frame[1] = static_cast<char>(n >> 16);
  frame[2] = static_cast<char>(n >> 8);
  frame[3] = static_cast<char>(n);
  if (auto err = WriteAll(fd, frame.data(), 4)) {
    return brintel::Error::Wrap("ipc: write length: ", err);
  }
  if (auto err = WriteAll(fd, frame.data() + 4, n)) {
    return brintel::Error::Wrap("ipc: write body: ", err);
  }
  return {};
}

Result<Envelope> ReadFrame(int fd) {
  unsigned char header[4];
  // Returned unwrapped, so Serve can tell a stream that ended between frames from a failed read.
  if (auto err = ReadFull(fd, reinterpret_cast<char*>(header), sizeof header)) return err;
  // Each byte is widened before the shift, since 0x80 or more shifted by 24 would not fit an int.
  // 00 00 01 2C gives 256 + 44 = 300.
  size_t n = (size_t{header[0]} << 24) | (size_t{header[1]} << 16) | (size_t{header[2]} << 8) |
             size_t{header[3]};
  if (n == 0) return brintel::Error::New("ipc: zero-length frame");
  if (n > MaxFrameSize) return ErrFrameTooLarge;
  // Left uninitialised: the read fills it, and zeroing 1 MiB costs time.
  std::unique_ptr<char[]> body(new char[n]);
  if (auto err = ReadFull(fd, body.get(), n)) {
    return brintel::Error::Wrap("ipc: read body: ", err);
  }
  auto env = DecodeEnvelope(std::string_view(body.get(), n));
  if (!env.ok()) return brintel::Error::Wrap("ipc: unmarshal envelope: ", env.error());
  return env;
}

}  // namespace brintel::ipc
