#include "net/curl_library.hpp"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace parlevo::net {
namespace {

constexpr const char* kLibraryName = "libcurl.so.4";

template <typename Function>
void bind(void* library, Function& slot, const char* name)
{
    void* symbol = dlsym(library, name);
    if (!symbol)
        throw std::runtime_error(std::string(kLibraryName) + " has no " + name);
    slot = reinterpret_cast<Function>(symbol);
}

CurlLibrary load()
{
    // Never closed: what it hands out lives until the process ends.
    void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw std::runtime_error(std::string("The HTTP library could not be loaded: ") + dlerror());
    CurlLibrary calls{};
    bind(library, calls.easy_init, "curl_easy_init");
    bind(library, calls.easy_cleanup, "curl_easy_cleanup");
    bind(library, calls.easy_setopt, "curl_easy_setopt");
    bind(library, calls.easy_perform, "curl_easy_perform");
    bind(library, calls.easy_getinfo, "curl_easy_getinfo");
    bind(library, calls.easy_strerror, "curl_easy_strerror");
    bind(library, calls.slist_append, "curl_slist_append");
    bind(library, calls.slist_free_all, "curl_slist_free_all");
    bind(library, calls.url, "curl_url");
    bind(library, calls.url_cleanup, "curl_url_cleanup");
    bind(library, calls.url_set, "curl_url_set");
    bind(library, calls.url_get, "curl_url_get");
    bind(library, calls.free, "curl_free");
    decltype(&::curl_global_init) globalInit = nullptr;
    bind(library, globalInit, "curl_global_init");
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw std::runtime_error("The HTTP library could not be started");
    return calls;
}

} // namespace

const CurlLibrary& curl()
{
    // A failed load throws out of the initialisation, so the next call tries again.
    static const CurlLibrary loaded = load();
    return loaded;
}

} // namespace parlevo::net
