#pragma once

#include "ports/window_focus.hpp"

namespace parlevo::x11 {

// The window manager's active window (_NET_ACTIVE_WINDOW) and its WM_CLASS,
// and the focus given back by asking the window manager as a pager would, on
// a connection of the calling thread's own.
class X11WindowFocus final : public ports::WindowFocus {
public:
    Result<ports::SourceWindow, ports::FocusMiss> active() override;
    Result<void, ports::FocusMiss> refocus(const ports::SourceWindow& window) override;
};

} // namespace parlevo::x11
