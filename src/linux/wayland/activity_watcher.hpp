#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <glib.h>

#include "linux/wayland/client.hpp"
#include "linux/wayland/owner_check.hpp"
#include "linux/wayland/primary_selection.hpp"

struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace parlevo::wayland {

struct ToplevelEvents;

// Keeps track, for the whole life of the application, of which toplevel window
// has the focus and which one had it when PRIMARY last changed: Wayland names
// no selection owner, and this is what tells a stale selection from the active
// application's. Runs on a connection of its own, dispatched from the main
// loop of the thread that made it; ownerMiss() may be asked from any thread.
class ActivityWatcher {
public:
    // Null when the compositor cannot be reached.
    static std::unique_ptr<ActivityWatcher> start();
    ~ActivityWatcher();
    ActivityWatcher(const ActivityWatcher&) = delete;
    ActivityWatcher& operator=(const ActivityWatcher&) = delete;

    // What this compositor offers.
    bool offersPrimaryControl() const { return offersPrimaryControl_; }
    bool seesToplevels() const { return seesToplevels_; }

    // Why PRIMARY is not the active application's, as far as the compositor has
    // told so far; nothing when it may be read or when toplevels are not reported.
    std::optional<ports::SelectionMiss> ownerMiss() const;
    ActivityRecord record() const;
    // How many times PRIMARY has changed since the watcher started.
    unsigned primaryChanges() const;

    struct Toplevel;

private:
    friend struct ToplevelEvents;
    explicit ActivityWatcher(DisplayPtr display);
    static gboolean onReadable(gint fd, GIOCondition condition, gpointer data);
    void onDone(Toplevel& toplevel);
    void onClosed(zwlr_foreign_toplevel_handle_v1* handle);
    void onPrimaryChanged();
    Focus focusNow() const; // from the toplevels' state; only the dispatching thread

    DisplayPtr display_;
    std::unique_ptr<Globals> globals_;
    Proxy<wl_seat> seat_;
    bool offersPrimaryControl_ = false;
    std::map<zwlr_foreign_toplevel_handle_v1*, std::unique_ptr<Toplevel>> handles_;
    zwlr_foreign_toplevel_manager_v1* toplevels_ = nullptr;
    std::atomic<bool> seesToplevels_ = false;
    std::unique_ptr<PrimarySelection> primary_;
    std::uint64_t nextToplevel_ = 1;
    bool initialPrimarySeen_ = false;
    guint source_ = 0;

    mutable std::mutex mutex_; // guards what follows, read by capture workers
    ActivityRecord record_;
    unsigned primaryChanges_ = 0;
};

} // namespace parlevo::wayland
