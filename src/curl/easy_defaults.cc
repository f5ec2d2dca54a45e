/*
 * Applies the shared options to an easy handle through the loaded curl table, so loadCurl must
 * have succeeded first.
 */
#include "curl/easy_defaults.h"

#include <sys/socket.h>

#include <cstdlib>

#include "curl/curl_lib.h"

namespace brintel::curl {
namespace {

// Every descriptor of ours is close-on-exec, curl's sockets too.
curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* a) {
  // Set in the socket call itself, the flag leaves no moment in which another thread's exec could
  // inherit the descriptor.
  return socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
}

}  // namespace

void SetEasyDefaults(CURL* c) {
  const curlLib& api = curlApi();
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
    api.easy_setopt(c, CURLOPT_CAINFO, file);
  }
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0') {
    api.easy_setopt(c, CURLOPT_CAPATH, dir);
  }
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, openSocket);
}

}  // namespace brintel::curl
