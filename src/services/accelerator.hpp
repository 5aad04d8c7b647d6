#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/result.hpp"

namespace parlevo::services {

// Why a text is not a shortcut, said so that it completes
// "Shortcut "X" is not valid: …".
struct InvalidShortcut {
    std::string reason;
};

// A shortcut in the views' accelerator syntax ("CommandOrControl+Shift+G") as
// the X11 key grabber names it ("<Control><Shift>G"). CommandOrControl is
// Control here. A shortcut is one key with at least Ctrl, Alt or Super: with
// Shift alone, or no modifier, a system-wide grab would take a key the user
// types.
Result<std::string, InvalidShortcut> toGtkAccelerator(std::string_view shortcut);

// Why no shortcut may hold `accelerator` (as toGtkAccelerator names it), said
// so that it completes "Shortcut "X" cannot be registered: …"; nothing when it
// may. Parlevo types some of these keys itself, and a shortcut on the others
// would take the desktop's clipboard keys from every application.
std::optional<std::string_view> whyKeptFree(std::string_view accelerator);

} // namespace parlevo::services
