#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "linux/wayland/client.hpp"
#include "linux/wayland/owner_check.hpp"
#include "linux/wayland/resident_connection.hpp"
#include "linux/wayland/selection_device.hpp"
#include "ports/window_focus.hpp"

struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace parlevo::wayland {

struct ToplevelEvents;

// Keeps track, for the whole life of the application, of which toplevel window
// has the focus and which one had it when PRIMARY last changed: Wayland names
// no selection owner, and this is what tells a stale selection from the active
// application's. Where the compositor reports no toplevels it keeps track of
// which selection a capture has read instead. Runs on `connection`,
// dispatched from the main loop; ownerMiss() may be asked from any thread.
class ActivityWatcher {
public:
    explicit ActivityWatcher(ResidentConnection& connection);
    ~ActivityWatcher();
    ActivityWatcher(const ActivityWatcher&) = delete;
    ActivityWatcher& operator=(const ActivityWatcher&) = delete;

    // What this compositor offers.
    bool offersPrimaryControl() const { return offersPrimaryControl_; }
    bool seesToplevels() const { return seesToplevels_; }

    // Why PRIMARY is not the active application's, as far as the compositor has
    // told so far; nothing when it may be read. Where toplevels are not
    // reported, a selection already read is refused, and one allowed now is
    // taken: asked right before reading it.
    std::optional<ports::SelectionMiss> ownerMiss() const;
    ActivityRecord record() const;
    // How many times PRIMARY has changed since the watcher started.
    unsigned primaryChanges() const;

    // The application the user works in (see activeApplication), with its app id.
    std::optional<ports::SourceWindow> activeSource() const;
    enum class FocusWait { focused, closed, timedOut };
    // Until `toplevel` has the focus or is closed; any thread but the dispatching one.
    FocusWait waitForFocus(std::uint64_t toplevel, std::chrono::steady_clock::time_point deadline) const;

    struct Toplevel;

private:
    friend struct ToplevelEvents;
    void onDone(Toplevel& toplevel);
    void onClosed(zwlr_foreign_toplevel_handle_v1* handle);
    void onPrimaryChanged();
    Focus focusNow() const; // from the toplevels' state; only the dispatching thread

    bool offersPrimaryControl_ = false;
    std::map<zwlr_foreign_toplevel_handle_v1*, std::unique_ptr<Toplevel>> handles_;
    zwlr_foreign_toplevel_manager_v1* toplevels_ = nullptr;
    std::atomic<bool> seesToplevels_ = false;
    std::unique_ptr<SelectionDevice> selections_;
    std::uint64_t nextToplevel_ = 1;
    bool initialPrimarySeen_ = false;

    mutable std::mutex mutex_; // guards what follows, read by capture workers
    mutable std::condition_variable changed_;
    ActivityRecord record_;
    // Reads go through a watcher they do not otherwise change.
    mutable std::optional<unsigned> primaryTakenAt_;
    std::map<std::uint64_t, std::string> appIds_; // of the open toplevels
};

} // namespace parlevo::wayland
