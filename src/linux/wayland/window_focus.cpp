#include "linux/wayland/window_focus.hpp"

#include <chrono>

#include "linux/wayland/activity_watcher.hpp"

namespace parlevo::wayland {
namespace {

using ports::FocusMiss;

// How long the compositor gets to give the focus back.
constexpr auto kRefocusBound = std::chrono::seconds(1);

} // namespace

Result<ports::SourceWindow, FocusMiss> ToplevelFocus::active()
{
    if (!watcher_ || !watcher_->seesToplevels())
        return FocusMiss::Unavailable;
    auto source = watcher_->activeSource();
    if (!source)
        return FocusMiss::NoWindow;
    return *std::move(source);
}

Result<void, FocusMiss> ToplevelFocus::refocus(const ports::SourceWindow& window)
{
    if (!watcher_ || !watcher_->seesToplevels())
        return FocusMiss::Unavailable;
    switch (watcher_->waitForFocus(window.id, std::chrono::steady_clock::now() + kRefocusBound)) {
    case ActivityWatcher::FocusWait::focused:
        return {};
    case ActivityWatcher::FocusWait::closed:
        return FocusMiss::Gone;
    case ActivityWatcher::FocusWait::timedOut:
        break;
    }
    return FocusMiss::Refused;
}

} // namespace parlevo::wayland
