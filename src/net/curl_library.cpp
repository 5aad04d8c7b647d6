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
    // Each member is bound to the function it is named after, so a name cannot pair with another's type.
#define PARLEVO_BIND(member) bind(library, calls.member, "curl_" #member)
    PARLEVO_BIND(easy_init);
    PARLEVO_BIND(easy_cleanup);
    PARLEVO_BIND(easy_setopt);
    PARLEVO_BIND(easy_perform);
    PARLEVO_BIND(easy_getinfo);
    PARLEVO_BIND(easy_strerror);
    PARLEVO_BIND(slist_append);
    PARLEVO_BIND(slist_free_all);
    PARLEVO_BIND(url);
    PARLEVO_BIND(url_cleanup);
    PARLEVO_BIND(url_set);
    PARLEVO_BIND(url_get);
    PARLEVO_BIND(free);
#undef PARLEVO_BIND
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
