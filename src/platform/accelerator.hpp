#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parlevo::platform {

// A shortcut in the views' accelerator syntax ("CommandOrControl+Shift+G") as
// the X11 key grabber names it ("<Control><Shift>G"). CommandOrControl is
// Control here. Nothing when the text names no single key with modifiers.
std::optional<std::string> toGtkAccelerator(std::string_view shortcut);

} // namespace parlevo::platform
