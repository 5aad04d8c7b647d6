#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>
#include <string>

#include <X11/Xlib.h>

#include "ports/selection_source.hpp"

namespace parlevo::x11 {

// A window list property of the root window, or nothing when it is not set.
std::optional<std::vector<Window>> windowList(Display* display, const char* name, long maxItems);

// The top-level window the window manager names active, or None.
Window activeWindow(Display* display);

struct ReadLimits {
    std::chrono::steady_clock::time_point deadline; // for the whole read, every piece included
    std::size_t maxBytes;
};

// PRIMARY, X11's "what is selected now", as UTF-8 bytes exactly as the owner
// sent them, when it is held by the same client as `active`.
Result<std::string, ports::SelectionMiss> readPrimaryOf(Display* display, Window active, const ReadLimits& limits);

// A selection (PRIMARY, CLIPBOARD) as UTF-8 bytes, whoever holds it.
Result<std::string, ports::SelectionMiss> readSelectionText(Display* display, Atom selection, const ReadLimits& limits);

} // namespace parlevo::x11
