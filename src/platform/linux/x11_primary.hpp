#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <variant>

#include <X11/Xlib.h>

namespace parlevo::platform::x11 {

// The top-level window the window manager names active, or None.
Window activeWindow(Display* display);

enum class SelectionMiss {
    NoOwner,     // nobody holds PRIMARY
    OtherClient, // it is held by an application other than the active window's
    Refused,     // the owner has no UTF-8 text to give
    NoAnswer,    // the owner did not finish answering before the deadline
    TooLarge,    // the text is longer than the cap
};

struct ReadLimits {
    std::chrono::steady_clock::time_point deadline; // for the whole read, every piece included
    std::size_t maxBytes;
};

// PRIMARY as UTF-8 bytes, exactly as the owner sent them, when it is held by the
// same client as `active`.
std::variant<std::string, SelectionMiss> readPrimaryOf(Display* display, Window active, const ReadLimits& limits);

} // namespace parlevo::platform::x11
