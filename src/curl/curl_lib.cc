/*
 * Opens libcurl at run time, fills a table of function pointers and keeps the outcome, good or
 * bad, in one static that loadCurl and curlApi share. loadCurl looks at the stored error before it
 * hands out the table. curlApi does not, so it is for use after loadCurl has succeeded.
 */
#include "curl/curl_lib.h"

#include <dlfcn.h>

#include <string>

namespace brintel::curl {
namespace {

struct loaded {
  curlLib lib{};
  Error err;
};

template <typename Fn>
bool bind(void* handle, const char* name, Fn& fn, Error& err) {
  fn = reinterpret_cast<Fn>(dlsym(handle, name));
  if (fn == nullptr) err = Error::New(std::string("load libcurl: missing ") + name);
  return fn != nullptr;
}

loaded load() {
  loaded l;
  // Never closed: the process may hold handles until it ends.
  void* h = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    // dlerror may return null, which must not be appended to a std::string.
    const char* why = dlerror();
    l.err = Error::New(std::string("load libcurl: ") + (why ? why : "unknown error"));
    return l;
  }
  curlLib& c = l.lib;
  // The chain stops at the first missing symbol, so the error names that one and the fields after
  // it stay null.
  bind(h, "curl_global_init", c.global_init, l.err) &&
      bind(h, "curl_easy_init", c.easy_init, l.err) &&
      bind(h, "curl_easy_cleanup", c.easy_cleanup, l.err) &&
      bind(h, "curl_easy_setopt", c.easy_setopt, l.err) &&
      bind(h, "curl_easy_perform", c.easy_perform, l.err) &&
      bind(h, "curl_easy_getinfo", c.easy_getinfo, l.err) &&
      bind(h, "curl_easy_strerror", c.easy_strerror, l.err) &&
      bind(h, "curl_slist_append", c.slist_append, l.err) &&
      bind(h, "curl_slist_free_all", c.slist_free_all, l.err) &&
      bind(h, "curl_strnequal", c.strnequal, l.err) && bind(h, "curl_url", c.url, l.err) &&
      bind(h, "curl_url_cleanup", c.url_cleanup, l.err) &&
      bind(h, "curl_url_dup", c.url_dup, l.err) && bind(h, "curl_url_set", c.url_set, l.err) &&
      bind(h, "curl_url_get", c.url_get, l.err) &&
      bind(h, "curl_url_strerror", c.url_strerror, l.err) && bind(h, "curl_free", c.free, l.err);
  return l;
}

const loaded& once() {
  // Initialised once even when threads race here; a failed load is kept, not retried.
  static const loaded l = load();
  return l;
}

}  // namespace

Result<const curlLib*> loadCurl() {
  const loaded& l = once();
  if (l.err) return l.err;
  return &l.lib;
}

const curlLib& curlApi() { return once().lib; }

}  // namespace brintel::curl
