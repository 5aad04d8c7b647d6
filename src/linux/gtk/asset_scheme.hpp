#pragma once

#include <span>

#include <webkit2/webkit2.h>

#include "context/assets.hpp"

namespace parlevo::linux_gtk {

inline constexpr const char* kScheme = "parlevo";
// Every window's page comes from here, so all share one storage.
inline constexpr const char* kOrigin = "parlevo://app";

// Serves the embedded view assets under kOrigin from memory. `assets` must
// outlive the context.
void registerAssetScheme(WebKitWebContext* context, const std::span<const context::Asset>& assets);

} // namespace parlevo::linux_gtk
