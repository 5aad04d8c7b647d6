#pragma once

#include <cstdint>
#include <string>

#include "bridge/result.hpp"

namespace parlevo::ports {

// An application window as the desktop names it: where a capture's text came
// from, so a result can go back there.
struct SourceWindow {
    std::uint64_t id = 0;   // the desktop's own handle for the window
    std::string appClass;   // what application it is (X11: WM_CLASS; Wayland: app id)
    bool operator==(const SourceWindow&) const = default;
};

enum class FocusMiss {
    Unavailable, // this desktop does not tell which window is active, or lets no one change it
    NoWindow,    // no application window has the focus
    Gone,        // the window has been closed
    Refused,     // the window did not take the focus in time
};

// Which window has the focus, and giving it back to one. Blocks: call it on a worker.
class WindowFocus {
public:
    virtual ~WindowFocus() = default;
    virtual Result<SourceWindow, FocusMiss> active() = 0;
    // Returns once `window` has the focus.
    virtual Result<void, FocusMiss> refocus(const SourceWindow& window) = 0;
};

} // namespace parlevo::ports
