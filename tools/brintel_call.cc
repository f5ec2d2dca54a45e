// brintel-call: sends one request to a running brintel and prints the answer.
//
//   brintel-call [--socket PATH] [--envelope] METHOD [PAYLOAD | -]
//
// PAYLOAD is JSON text; "-" reads it from standard input. The reply's payload
// goes to standard output (exit 0); an "err" answer's message goes to
// standard error (exit 1). --envelope prints the whole answer envelope.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "ipc/frame.h"

namespace {

// Takes options up to the first plain word, builds one request envelope, sends it as a frame over
// a Unix socket and reads frames until one carries the request's ReqID. A payload is checked as
// JSON before the connection is made, so malformed input stops here. The exit status is 2 for
// wrong usage, 1 for a local failure or an answer that is not a "reply", and 0 for a reply or
// --help.
constexpr const char* kDefaultSocket = "/tmp/brintel.sock";

int Usage() {
  std::fputs(
      "usage: brintel-call [--socket PATH] [--envelope] METHOD [PAYLOAD | -]\n"
      "  --socket PATH  the service's socket (default /tmp/brintel.sock)\n"
      "  --envelope     print the whole answer envelope instead of its payload\n"
      "  PAYLOAD        JSON text; - reads it from standard input\n",
      stderr);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "brintel-call: %s\n", message.c_str());
  return 1;
}

// Returns a connected descriptor that the caller closes, or -1 with errno set, which main turns
// into text.
int Connect(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room for the zero that addr{} put at the end of sun_path, hence >= and not
  // >.
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // close may change errno, and main reports the reason connect gave.
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  std::string socket_path = kDefaultSocket;
  bool print_envelope = false;
  int i = 1;
  // Options end at METHOD, so in "m --envelope" the second word is taken as the payload. A lone
  // "-" is not an option either.
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
    std::string arg = argv[i];
    if (arg == "--socket" || arg == "-socket") {
      if (++i >= argc) return Usage();
      socket_path = argv[i];
    } else if (arg.rfind("--socket=", 0) == 0) {
      socket_path = arg.substr(9);
    } else if (arg == "--envelope") {
      print_envelope = true;
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else {
      return Usage();
    }
  }
  // What remains is METHOD and perhaps a payload: "brintel-call m {}" has argc 3 and i 1, which
  // leaves 2.
  if (i >= argc || argc - i > 2) return Usage();

  brintel::ipc::Envelope req;
  req.Type = "req";
  req.ReqID = "brintel-call-" + std::to_string(getpid());
  req.Method = argv[i];
  if (i + 1 < argc) {
    req.Payload = argv[i + 1];
    if (req.Payload == "-") {
      req.Payload.assign(std::istreambuf_iterator<char>(std::cin),
                         std::istreambuf_iterator<char>());
    }
    if (!brintel::json::Valid(req.Payload)) return Fail("the payload is not valid JSON");
  }

  int fd = Connect(socket_path);
  if (fd < 0) {
    return Fail("cannot connect to " + socket_path + ": " + std::strerror(errno) +
                " (is brintel running there?)");
  }
  // Writing to a socket the service has closed must come back as an error, not end the process by
  // signal.
  std::signal(SIGPIPE, SIG_IGN);
  if (auto err = brintel::ipc::WriteFrame(fd, req)) {
    close(fd);
    return Fail("sending the request: " + err.message());
  }
  for (;;) {
    auto answer = brintel::ipc::ReadFrame(fd);
    if (!answer.ok()) {
      close(fd);
      if (brintel::Is(answer.error(), brintel::ErrEOF)) {
        return Fail("the service closed the connection without answering");
      }
      return Fail("reading the answer: " + answer.error().message());
    }
    // Frames with another ReqID are skipped; the loop ends with a matching answer or a failed
    // read.
    if (answer->ReqID != req.ReqID) continue;
    close(fd);
    if (print_envelope) {
      std::string out;
      (void)brintel::ipc::EncodeEnvelope(*answer, out);
      std::printf("%s\n", out.c_str());
      return answer->Type == "reply" ? 0 : 1;
    }
    if (answer->Type == "reply") {
      std::printf("%s\n", answer->Payload.c_str());
      return 0;
    }
    std::fprintf(stderr, "%s\n", answer->Error.c_str());
    return 1;
  }
}
