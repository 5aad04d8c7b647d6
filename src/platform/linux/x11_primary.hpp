#pragma once

#include <chrono>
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
    NoAnswer,    // the owner did not answer within the bound
};

// PRIMARY as UTF-8 bytes, exactly as the owner sent them, when it is held by the
// same client as `active`. `bound` limits each wait for the owner.
std::variant<std::string, SelectionMiss> readPrimaryOf(Display* display, Window active, std::chrono::milliseconds bound);

} // namespace parlevo::platform::x11
