#pragma once

#include <functional>
#include <string>

#include "bridge/registry.hpp"
#include "ports/key_grabber.hpp"
#include "services/windows.hpp"

namespace parlevo::services {

// Presses a shortcut as its keys would: the view that holds it gets one press
// and one release. A shortcut no view holds yet is pressed once one registers
// it (a start that asks to capture comes before the main view is up).
using ShortcutPress = std::function<void(const std::string& shortcut)>;

// shortcut.register / unregister / isRegistered, and the pause. A shortcut
// belongs to the view that registered it, which alone receives its presses,
// and is released when that view's window closes. No shortcut may hold the
// keys Parlevo types or the desktop's clipboard keys. While a window pauses
// them (its page records keys) no shortcut fires and the host presses none.
ShortcutPress addShortcutOperations(bridge::Registry& registry, ports::KeyGrabber& grabber, WindowRegistry& windows);

} // namespace parlevo::services
