#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ports/key_grabber.hpp"

namespace parlevo::linux_portal {

// An accelerator ("<Control><Shift>G") as the desktop portal writes a trigger
// ("CTRL+SHIFT+g"); nothing when the portal's format cannot say it.
std::optional<std::string> portalTrigger(const std::string& accelerator);

// System-wide shortcuts through the desktop portal's GlobalShortcuts
// interface, for Wayland sessions where no client may grab keys. The desktop
// owns the binding: it may ask the user, who may also change the keys later in
// its settings. A grab is therefore only a wish that is bound asynchronously;
// it fails at once only when the portal cannot express the accelerator.
// Main thread only.
class GlobalShortcutsGrabber final : public ports::KeyGrabber {
public:
    // Asks the session bus's portal, waiting a few seconds at most, whether it
    // offers the interface.
    GlobalShortcutsGrabber();
    ~GlobalShortcutsGrabber() override;
    GlobalShortcutsGrabber(const GlobalShortcutsGrabber&) = delete;
    GlobalShortcutsGrabber& operator=(const GlobalShortcutsGrabber&) = delete;

    // Whether the desktop's portal offers global shortcuts, did not turn down
    // the last session or binding asked for, and, once it has answered, holds
    // at least one of them. A portal may offer the interface through a backend
    // made for another desktop, which then refuses; another may answer success
    // and bind nothing. When not available, grabs succeed and never fire.
    bool available() const;
    // Whether the desktop says it holds this grab's shortcut now.
    bool holds(const std::string& accelerator) const;

    Result<void, ports::GrabFailure> grab(const std::string& accelerator, std::function<void(bool down)> pressed) override;
    void release(const std::string& accelerator) override;
    // The desktop keeps the keys: a pause only drops their activations.
    void setPaused(bool paused) override;
    void onHeldChanged(std::function<void()> changed) override;

    struct Session;

private:
    std::shared_ptr<Session> session_; // callbacks in flight hold it weakly
};

} // namespace parlevo::linux_portal
