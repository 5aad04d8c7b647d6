#pragma once

#include <span>

#include <webkit2/webkit2.h>

#include "context/assets.hpp"

namespace parlevo::linux_gtk {

inline constexpr const char* kScheme = "parlevo";
// Every window's page comes from here, so all share one storage.
inline constexpr const char* kOrigin = "parlevo://app";

// What the application's origin answers: requests POSTed to the request path
// go to `hostRequest`, every other path is an embedded view asset.
struct SchemeRoutes {
    std::span<const context::Asset> assets;
    void (*hostRequest)(WebKitURISchemeRequest*);
};

// Serves kOrigin from memory. `routes` must outlive the context.
void registerAppScheme(WebKitWebContext* context, const SchemeRoutes& routes);

} // namespace parlevo::linux_gtk
