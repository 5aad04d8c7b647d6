#pragma once

#include <functional>
#include <string>

#include "bridge/registry.hpp"
#include "ports/capture_route.hpp"

namespace parlevo::services {

// The name the view knows a route by.
const char* routeName(ports::CaptureRoute route);

// app.name, app.version, app.identifier, app.shellVersion, and app.captureRoute,
// asked each time: a portal may come or go while Parlevo runs.
void addApplicationOperations(
    bridge::Registry& registry, std::string shellVersion, std::function<ports::CaptureRoute()> route);

} // namespace parlevo::services
