#pragma once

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

} // namespace parlevo::services
