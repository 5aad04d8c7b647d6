#pragma once

#include <cstdint>
#include <optional>

#include "ports/selection_source.hpp"

namespace parlevo::wayland {

// Which toplevel window has the focus, as the compositor reports it.
struct Focus {
    enum class Kind { nothing, parlevo, other };
    Kind kind = Kind::nothing;
    std::uint64_t toplevel = 0; // ours, for `other`: numbered as the compositor announced them

    static Focus nothing() { return {}; }
    static Focus parlevo() { return {Kind::parlevo, 0}; }
    static Focus other(std::uint64_t toplevel) { return {Kind::other, toplevel}; }
    bool operator==(const Focus&) const = default;
};

// What the foreign-toplevel watcher has seen.
struct ActivityRecord {
    Focus now;
    // The last toplevel other than Parlevo's that had the focus and is still open.
    std::optional<std::uint64_t> lastOther;
    // The focus when PRIMARY last changed; unknown for a selection older than the watcher.
    std::optional<Focus> atPrimaryChange;
    // How many times PRIMARY has changed since the watcher started, and at
    // which of those changes a capture last read it.
    unsigned primaryChanges = 0;
    std::optional<unsigned> primaryTakenAt;
};

// The application the user works in: Parlevo's own windows (the floating
// window opening, the main window taking the focus as the floating one closes)
// stand for the application that was active before them.
Focus activeApplication(const ActivityRecord& record);

// Why PRIMARY is not the active application's selection, or nothing when it
// may be read: X11's check that the selection owner is the active window's
// client, for a desktop that names neither.
std::optional<ports::SelectionMiss> ownerMiss(const ActivityRecord& record);

// For a desktop that reports no windows (KWin): a selection is read once.
// Qt applications leave PRIMARY as it was when the user deselects, so a
// selection already captured and not made anew since is taken for stale.
std::optional<ports::SelectionMiss> staleMiss(const ActivityRecord& record);

} // namespace parlevo::wayland
