#pragma once

#include <curl/curl.h>

namespace parlevo::net {

// The libcurl calls the host makes, bound the first time one is needed rather
// than at start: libcurl brings TLS, LDAP, SSH and RTMP libraries that would
// cost every start about 4 MiB and their loading time, for a request or an
// address check that may not come in that session.
// Each member is `curl_` + its name.
struct CurlLibrary {
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_free) free;
};

// Loaded and initialised once, from whichever thread asks first; throws
// std::runtime_error saying why when the library cannot be loaded.
const CurlLibrary& curl();

} // namespace parlevo::net
