#pragma once

#include <span>

#include <nlohmann/json.hpp>

#include "context/assets.hpp"
#include "bridge/permissions.hpp"
#include "context/window_definition.hpp"

namespace parlevo::context {

inline constexpr int kIconSize = 32;

// Everything the shell is built from; made once before any window exists.
struct ApplicationContext {
    WindowDefinition mainWindow;
    std::span<const unsigned char> defaultIconRgba; // kIconSize² RGBA pixels
    std::span<const Asset> assets;
    const bridge::PermissionSet* permissions = nullptr;
};

ApplicationContext produceContext();

// Generated with the asset table.
std::span<const unsigned char> defaultIconRgba();

} // namespace parlevo::context
