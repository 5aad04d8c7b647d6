#pragma once

#include <optional>
#include <string>

#include "bridge/protocol.hpp"

namespace parlevo::context {

// What a window is made from: the main window's definition below, and the ones
// the views send with window.create. Sizes are logical pixels.
struct WindowDefinition {
    std::string label;
    std::string page = std::string(protocol::kIndexPage);
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<int> minWidth;
    std::optional<int> minHeight;
    bool center = false;
    bool visible = true;
    bool focus = true;
    bool resizable = true;
    bool decorations = true;
    bool alwaysOnTop = false;
    bool skipTaskbar = false;

    bool operator==(const WindowDefinition&) const = default;
};

WindowDefinition mainWindowDefinition();

} // namespace parlevo::context
