// An HTTPS front for an HttpServer: a throwaway CA and a certificate for
// localhost and 127.0.0.1 made with the openssl program, and a python3
// process that terminates TLS with it and relays the bytes to the server.
//
//   brintel::testing::TempDir dir;
//   std::string why;
//   auto relay = brintel::testing::TlsRelay::Start(server.port(), dir.path(), &why);
//   ASSERT_TRUE(relay) << why;
//   // trust relay->ca_file() (for example through SSL_CERT_FILE), then fetch
//   // relay->URL("/artifact")
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testing/python.h"

extern char** environ;

namespace brintel::testing {

class TlsRelay {
 public:
  // Makes the certificates in `dir` and starts the relay to 127.0.0.1:port;
  // nullptr (and *why set) when that fails.
  static std::unique_ptr<TlsRelay> Start(int backendPort, const std::string& dir,
                                         std::string* why) {
    if (!makeCertificates(dir, why)) return nullptr;
    std::unique_ptr<TlsRelay> r(new TlsRelay);
    r->caFile_ = dir + "/ca.pem";
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
      *why = "pipe failed";
      return nullptr;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    const std::string python = Python3();
    std::vector<std::string> args = {
        python, "-c", kScript, dir + "/leaf.pem", dir + "/leaf.key", std::to_string(backendPort)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&r->pid_, python.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      r->pid_ = -1;
      *why = "cannot start python3";
      return nullptr;
    }
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (poll(&p, 1, 10'000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    r->port_ = std::atoi(line.c_str());
    if (r->port_ <= 0) {
      *why = "the TLS relay did not report its port";
      return nullptr;
    }
    return r;
  }

  ~TlsRelay() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The CA certificate (PEM) that signed the relay's certificate.
  const std::string& ca_file() const { return caFile_; }
  int port() const { return port_; }
  std::string URL(const std::string& path, const std::string& host = "localhost") const {
    return "https://" + host + ":" + std::to_string(port_) + path;
  }

 private:
  TlsRelay() = default;

  static bool makeCertificates(const std::string& dir, std::string* why) {
    const std::string d = "'" + dir + "'";
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string cmds[] = {
        "openssl req -x509" + key + " -keyout " + d + "/ca.key -out " + d +
            "/ca.pem -subj /CN=brintel-test-ca -days 2"
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign",
        "openssl req" + key + " -keyout " + d + "/leaf.key -out " + d +
            "/leaf.csr -subj /CN=localhost",
        "openssl x509 -req -in " + d + "/leaf.csr -CA " + d + "/ca.pem -CAkey " + d +
            "/ca.key -CAcreateserial -days 2 -out " + d + "/leaf.pem -extfile " + d + "/leaf.ext",
    };
    std::ofstream(dir + "/leaf.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    for (const auto& cmd : cmds) {
      if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) {
        *why = "failed: " + cmd;
        return false;
      }
    }
    return true;
  }

  // Accepts TLS on a free loopback port (printed first), relays each
  // connection to the backend; either side's end closes both.
  static constexpr const char* kScript = R"PY(
import socket, ssl, sys, threading
cert, key, backend = sys.argv[1], sys.argv[2], int(sys.argv[3])
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
srv = socket.socket()
srv.bind(("127.0.0.1", 0))
srv.listen(64)
print(srv.getsockname()[1], flush=True)

def pump(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

def serve(raw):
    try:
        tls = ctx.wrap_socket(raw, server_side=True)
    except OSError:
        raw.close()
        return
    up = socket.create_connection(("127.0.0.1", backend))
    threading.Thread(target=pump, args=(up, tls), daemon=True).start()
    pump(tls, up)

while True:
    conn, _ = srv.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)PY";

  pid_t pid_ = -1;
  int port_ = 0;
  std::string caFile_;
};

}  // namespace brintel::testing
