// The settings every libcurl handle of the service gets, whatever it fetches.
#pragma once

#include <curl/curl.h>

namespace brintel::curl {

// Sets on `c` (from a loaded library): no signals, close-on-exec sockets, and
// the system trust store, or the files that SSL_CERT_FILE and SSL_CERT_DIR
// name (a colon-separated list of directories).
void SetEasyDefaults(CURL* c);

}  // namespace brintel::curl
