#pragma once

#include <functional>
#include <string_view>

#include "bridge/registry.hpp"
#include "services/windows.hpp"

namespace parlevo::services {

// Sends one of the application's own events (protocol::kOpenSettingsEvent) to
// the views that listen for it. One that no view listens for yet, because the
// window is still loading its page, goes once to the first view that does.
using AppEventSend = std::function<void(std::string_view event)>;

// app.listen {"event"}: the calling view receives that application event from
// now on, until its window closes.
AppEventSend addAppEventOperations(bridge::Registry& registry, WindowRegistry& windows);

} // namespace parlevo::services
