#include "linux/wayland/activity_watcher.hpp"

#include <cstring>

#include "context/identity.hpp"
#include "linux/guard.hpp"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace parlevo::wayland {

struct ActivityWatcher::Toplevel {
    ActivityWatcher* watcher;
    zwlr_foreign_toplevel_handle_v1* handle;
    std::uint64_t number;
    // As of the last `done`; the events before it gather the next state.
    std::string appId;
    bool activated = false;
    std::string pendingAppId;
    bool pendingActivated = false;

    ~Toplevel() { zwlr_foreign_toplevel_handle_v1_destroy(handle); }
    Focus focus() const { return appId == context::kApplicationId ? Focus::parlevo() : Focus::other(number); }
};

namespace {

using Toplevel = ActivityWatcher::Toplevel;

Toplevel& toplevelOf(void* data)
{
    return *static_cast<Toplevel*>(data);
}

bool containsActivated(const wl_array* states)
{
    const auto* state = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
        if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
            return true;
    }
    return false;
}

} // namespace

// The listeners reach into the watcher's private parts through these.
struct ToplevelEvents {
    static constexpr zwlr_foreign_toplevel_handle_v1_listener kHandle{
        .title = [](void*, zwlr_foreign_toplevel_handle_v1*, const char*) {},
        .app_id = [](void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
            linux_glib::guarded("a toplevel's app id", [&] { toplevelOf(data).pendingAppId = appId; });
        },
        .output_enter = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
        .output_leave = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
        .state = [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
            toplevelOf(data).pendingActivated = containsActivated(states);
        },
        .done = [](void* data, zwlr_foreign_toplevel_handle_v1*) {
            linux_glib::guarded("a toplevel's new state", [&] {
                auto& toplevel = toplevelOf(data);
                toplevel.watcher->onDone(toplevel);
            });
        },
        .closed = [](void* data, zwlr_foreign_toplevel_handle_v1* handle) {
            linux_glib::guarded("a toplevel closing", [&] { toplevelOf(data).watcher->onClosed(handle); });
        },
        .parent = [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
    };

    static constexpr zwlr_foreign_toplevel_manager_v1_listener kManager{
        .toplevel = [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
            linux_glib::guarded("a new toplevel", [&] {
                auto& watcher = *static_cast<ActivityWatcher*>(data);
                auto toplevel = std::make_unique<Toplevel>(&watcher, handle, watcher.nextToplevel_++);
                zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandle, toplevel.get());
                watcher.handles_[handle] = std::move(toplevel);
            });
        },
        .finished = [](void* data, zwlr_foreign_toplevel_manager_v1*) {
            linux_glib::guarded("the end of toplevel reports", [&] {
                auto& watcher = *static_cast<ActivityWatcher*>(data);
                watcher.handles_.clear();
                zwlr_foreign_toplevel_manager_v1_destroy(watcher.toplevels_);
                watcher.toplevels_ = nullptr;
                watcher.seesToplevels_ = false;
            });
        },
    };
};

ActivityWatcher::ActivityWatcher(ResidentConnection& connection)
    : offersPrimaryControl_(wayland::offersPrimaryControl(connection.globals()))
{
    toplevels_ = connection.globals().bind<zwlr_foreign_toplevel_manager_v1>(
        zwlr_foreign_toplevel_manager_v1_interface, 3);
    if (toplevels_) {
        zwlr_foreign_toplevel_manager_v1_add_listener(toplevels_, &ToplevelEvents::kManager, this);
        seesToplevels_ = true;
    }
    selections_ = watchSelections(connection.globals(), connection.seat(), [this] { onPrimaryChanged(); });
    // The toplevels and the selection of the moment, before anyone asks.
    wl_display_roundtrip(connection.display());
    wl_display_roundtrip(connection.display());
}

ActivityWatcher::~ActivityWatcher()
{
    selections_.reset();
    handles_.clear();
    if (toplevels_)
        zwlr_foreign_toplevel_manager_v1_destroy(toplevels_);
}

Focus ActivityWatcher::focusNow() const
{
    for (const auto& [handle, toplevel] : handles_) {
        if (toplevel->activated)
            return toplevel->focus();
    }
    return Focus::nothing();
}

void ActivityWatcher::onDone(Toplevel& toplevel)
{
    toplevel.appId = toplevel.pendingAppId;
    toplevel.activated = toplevel.pendingActivated;
    // The toplevel just activated wins over one whose loss of focus is still to come.
    const Focus now = toplevel.activated ? toplevel.focus() : focusNow();
    const std::lock_guard lock(mutex_);
    record_.now = now;
    if (now.kind == Focus::Kind::other)
        record_.lastOther = now.toplevel;
    appIds_[toplevel.number] = toplevel.appId;
    changed_.notify_all();
}

void ActivityWatcher::onClosed(zwlr_foreign_toplevel_handle_v1* handle)
{
    const auto found = handles_.find(handle);
    if (found == handles_.end())
        return;
    const std::uint64_t number = found->second->number;
    handles_.erase(found);
    const Focus now = focusNow();
    const std::lock_guard lock(mutex_);
    record_.now = now;
    if (record_.lastOther == number)
        record_.lastOther.reset();
    appIds_.erase(number);
    changed_.notify_all();
}

void ActivityWatcher::onPrimaryChanged()
{
    // The first report is the selection of the moment, made before we watched.
    if (!initialPrimarySeen_) {
        initialPrimarySeen_ = true;
        return;
    }
    const std::lock_guard lock(mutex_);
    record_.atPrimaryChange = record_.now;
    ++record_.primaryChanges;
}

std::optional<ports::SelectionMiss> ActivityWatcher::ownerMiss() const
{
    if (seesToplevels())
        return wayland::ownerMiss(record());
    const std::lock_guard lock(mutex_);
    auto record = record_;
    record.primaryTakenAt = primaryTakenAt_;
    if (const auto miss = staleMiss(record))
        return miss;
    primaryTakenAt_ = record.primaryChanges;
    return std::nullopt;
}

ActivityRecord ActivityWatcher::record() const
{
    const std::lock_guard lock(mutex_);
    auto record = record_;
    record.primaryTakenAt = primaryTakenAt_;
    return record;
}

std::optional<ports::SourceWindow> ActivityWatcher::activeSource() const
{
    const std::lock_guard lock(mutex_);
    const Focus active = activeApplication(record_);
    if (active.kind != Focus::Kind::other)
        return std::nullopt;
    const auto appId = appIds_.find(active.toplevel);
    return ports::SourceWindow{active.toplevel, appId == appIds_.end() ? std::string() : appId->second};
}

ActivityWatcher::FocusWait ActivityWatcher::waitForFocus(
    std::uint64_t toplevel, std::chrono::steady_clock::time_point deadline) const
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!appIds_.contains(toplevel))
            return FocusWait::closed;
        if (record_.now == Focus::other(toplevel))
            return FocusWait::focused;
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout)
            return FocusWait::timedOut;
    }
}

unsigned ActivityWatcher::primaryChanges() const
{
    const std::lock_guard lock(mutex_);
    return record_.primaryChanges;
}

} // namespace parlevo::wayland
