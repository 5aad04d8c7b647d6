#pragma once

#include "ports/window_focus.hpp"

namespace parlevo::wayland {

class ActivityWatcher;

// The focus as the foreign-toplevel watcher sees it. Wayland lets no client
// move the focus to another's window, so the focus goes back as the compositor
// gives it once Parlevo's window is out of the way; this only waits for that.
class ToplevelFocus final : public ports::WindowFocus {
public:
    explicit ToplevelFocus(const ActivityWatcher* watcher)
        : watcher_(watcher)
    {
    }
    Result<ports::SourceWindow, ports::FocusMiss> active() override;
    Result<void, ports::FocusMiss> refocus(const ports::SourceWindow& window) override;

private:
    const ActivityWatcher* watcher_;
};

} // namespace parlevo::wayland
