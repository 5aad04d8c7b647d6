#pragma once

#include "bridge/registry.hpp"
#include "ports/key_grabber.hpp"
#include "services/windows.hpp"

namespace parlevo::services {

// shortcut.register / unregister / isRegistered. A shortcut belongs to the view
// that registered it, which alone receives its presses, and is released when
// that view's window closes.
void addShortcutOperations(bridge::Registry& registry, ports::KeyGrabber& grabber, WindowRegistry& windows);

} // namespace parlevo::services
