#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "bridge/registry.hpp"
#include "ports/key_grabber.hpp"
#include "services/windows.hpp"

namespace parlevo::services {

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

// The system-wide shortcuts Parlevo holds: the capture's, and each action's.
// None may hold the keys Parlevo types or the desktop's clipboard keys. While
// a window pauses them (its page records keys) none fires. Main thread only.
class ShortcutService {
public:
    explicit ShortcutService(ports::KeyGrabber& grabber);
    ~ShortcutService();
    ShortcutService(const ShortcutService&) = delete;
    ShortcutService& operator=(const ShortcutService&) = delete;

    // `pressed` runs as its keys go down.
    ShortcutOutcome holdForHost(const std::string& shortcut, std::function<void()> pressed);
    void releaseForHost(const std::string& shortcut);
    Result<bool> isRegistered(const std::string& shortcut) const;

    // The window that pauses is the one whose page records keys; its pause
    // ends when it asks, or when it closes.
    void setPaused(bool paused, const std::string& label);
    bool paused() const { return pausedBy_.has_value(); }
    void windowClosed(const std::string& label);

private:
    struct Binding;
    using Bindings = std::map<std::string, std::shared_ptr<Binding>>;

    void release(Bindings::iterator it);

    ports::KeyGrabber& grabber_;
    Bindings bindings_; // by accelerator
    std::optional<std::string> pausedBy_;
};

// The service, its pause ended with the window that asked for it.
std::shared_ptr<ShortcutService> makeShortcutService(ports::KeyGrabber& grabber, WindowRegistry& windows);

// shortcut.setPaused on `service`.
void addShortcutOperations(bridge::Registry& registry, std::shared_ptr<ShortcutService> service);

} // namespace parlevo::services
