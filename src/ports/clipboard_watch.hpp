#pragma once

#include <chrono>
#include <string>

#include "bridge/result.hpp"
#include "ports/selection_source.hpp"

namespace parlevo::ports {

// Watches the clipboard's owner from the moment it is made, so a copy can be
// known to have happened without putting anything on the clipboard first.
// Blocks while waiting: call it on a worker.
class ClipboardWatch {
public:
    virtual ~ClipboardWatch() = default;
    // The text of the first copy made since the watch began, waiting up to
    // `bound` for one. NothingSelected when no application took the clipboard
    // meanwhile: then the clipboard is exactly as it was.
    virtual Result<std::string, SelectionMiss> copied(std::chrono::milliseconds bound) = 0;
};

} // namespace parlevo::ports
