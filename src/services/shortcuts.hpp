#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bridge/registry.hpp"
#include "ports/key_grabber.hpp"
#include "services/windows.hpp"

namespace parlevo::services {

// Presses a shortcut as its keys would: the view that holds it gets one press
// and one release. A shortcut no view holds yet is pressed once one registers
// it (a start that asks to capture comes before the main view is up).
using ShortcutPress = std::function<void(const std::string& shortcut)>;

// How binding one of the host's own shortcuts ended.
struct ShortcutOutcome {
    enum class State {
        bound,
        held,    // another application holds the combination
        refused, // not a shortcut Parlevo may hold, or already held in Parlevo
    };
    State state = State::bound;
    // Why it is not bound, as the host says it to views.
    std::string reason;
    bool operator==(const ShortcutOutcome&) const = default;
};

// The system-wide shortcuts, each held by the view that registered it or by
// the host itself. No shortcut may hold the keys Parlevo types or the
// desktop's clipboard keys. While a window pauses them (its page records keys)
// no shortcut fires and the host presses none. Main thread only.
class ShortcutService {
public:
    explicit ShortcutService(ports::KeyGrabber& grabber);
    ~ShortcutService();
    ShortcutService(const ShortcutService&) = delete;
    ShortcutService& operator=(const ShortcutService&) = delete;

    // A view's list: all of it, or none.
    Result<void> registerAll(const std::vector<std::string>& shortcuts, const bridge::Caller& caller);
    // Views release their own shortcuts, never the host's.
    Result<void> unregisterAll(const std::vector<std::string>& shortcuts);
    Result<bool> isRegistered(const std::string& shortcut) const;

    // The host's own shortcut: `pressed` runs as its keys go down.
    ShortcutOutcome holdForHost(const std::string& shortcut, std::function<void()> pressed);
    void releaseForHost(const std::string& shortcut);

    // As if the shortcut's keys were pressed; dropped while paused.
    void press(const std::string& shortcut);
    // The window that pauses is the one whose page records keys; its pause
    // ends when it asks, or when it closes.
    void setPaused(bool paused, const std::string& label);
    bool paused() const { return pausedBy_.has_value(); }
    // A closed window's shortcuts, and its pause, go with it.
    void releaseOwnedBy(const std::string& label);

private:
    struct Binding;
    using Bindings = std::map<std::string, std::shared_ptr<Binding>>;

    Result<void, ports::GrabFailure> grab(const std::string& accelerator, const std::shared_ptr<Binding>& binding);
    void release(Bindings::iterator it);

    ports::KeyGrabber& grabber_;
    Bindings bindings_; // by accelerator
    std::set<std::string> pending_; // pressed before any view held them
    std::optional<std::string> pausedBy_;
    int lastId_ = 0;
};

// The service, its shortcuts and pause released with each window that closes.
std::shared_ptr<ShortcutService> makeShortcutService(ports::KeyGrabber& grabber, WindowRegistry& windows);

// shortcut.register / unregister / isRegistered, and the pause, on `service`.
ShortcutPress addShortcutOperations(bridge::Registry& registry, std::shared_ptr<ShortcutService> service);
// The same on a service of their own.
ShortcutPress addShortcutOperations(bridge::Registry& registry, ports::KeyGrabber& grabber, WindowRegistry& windows);

} // namespace parlevo::services
