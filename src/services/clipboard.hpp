#pragma once

#include "bridge/registry.hpp"
#include "ports/clipboard.hpp"

namespace parlevo::services {

// clipboard.readText / clipboard.writeText, plain text only.
void addClipboardOperations(bridge::Registry& registry, ports::Clipboard& clipboard);

} // namespace parlevo::services
