#pragma once

#include <string>

#include "bridge/registry.hpp"

namespace parlevo::services {

// app.name, app.version, app.identifier, app.shellVersion, app.bundleType.
void addApplicationOperations(bridge::Registry& registry, std::string shellVersion);

} // namespace parlevo::services
