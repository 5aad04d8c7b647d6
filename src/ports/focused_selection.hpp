#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "bridge/result.hpp"
#include "ports/window_host.hpp"

namespace parlevo::ports {

// The selection as one of Parlevo's own windows sees it once it has the
// keyboard focus: where the desktop lets no other client read it (a Wayland
// compositor without data control hands the selection to the focused client
// alone, and the copy it gave an unfocused one may be stale). Main thread only.
class FocusedSelection {
public:
    virtual ~FocusedSelection() = default;
    // Calls `done(true)` once `window` has the keyboard focus, or `done(false)`
    // when it has not had it within `bound` or is gone. Never calls it from
    // inside this call.
    virtual void whenFocused(HostWindow& window, std::chrono::milliseconds bound, std::function<void(bool focused)> done) = 0;
    // The text selected now (the primary selection) as the focused window was
    // offered it; a failure when nothing, or nothing readable as text, is selected.
    virtual void readSelected(std::function<void(Result<std::string>)> done) = 0;
};

} // namespace parlevo::ports
