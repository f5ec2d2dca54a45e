// libcurl, loaded when a download first needs it. Most starts download
// nothing, and a linked libcurl keeps itself and its TLS, LDAP, Kerberos and
// SSH libraries mapped for the life of the service (about 4 MiB of resident
// pages in an otherwise idle process).
#pragma once

#include <curl/curl.h>

#include "base/result.h"

namespace brintel::curl {

// The libcurl functions we call, under their names without "curl_".
struct curlLib {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_strnequal) strnequal;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_dup) url_dup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_strerror) url_strerror;
  decltype(&::curl_free) free;
};

// Loads libcurl.so.4 once per process; later calls return the same result.
// Errors read "load libcurl: " and the loader's message.
Result<const curlLib*> loadCurl();

// The loaded library; only for code that holds something loadCurl made
// possible (a handle, a callback's data), so loading has succeeded.
const curlLib& curlApi();

}  // namespace brintel::curl
