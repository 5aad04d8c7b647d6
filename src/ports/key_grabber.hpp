#pragma once

#include <functional>
#include <string>

#include "bridge/result.hpp"

namespace parlevo::ports {

enum class GrabFailure {
    NoSuchKey, // this keyboard cannot type the key
    Taken,     // another application holds the combination
};

// System-wide key combinations, named as the accelerator parser names them
// ("<Control><Shift>G"). Main thread only.
class KeyGrabber {
public:
    virtual ~KeyGrabber() = default;
    // `pressed(true)` once when the combination goes down (auto-repeat
    // swallowed), `pressed(false)` once when its key is up again.
    virtual Result<void, GrabFailure> grab(const std::string& accelerator, std::function<void(bool down)> pressed) = 0;
    virtual void release(const std::string& accelerator) = 0;
    // While paused no combination fires and, where the desktop lets it, their
    // keys reach the focused window as though nothing held them. A grab made
    // meanwhile is checked at once and held from when the pause ends.
    virtual void setPaused(bool paused) = 0;
    // Where the desktop binds the keys and answers later (the shortcuts
    // portal), `changed` runs each time what it holds has changed.
    virtual void onHeldChanged(std::function<void()> /*changed*/) {}
};

} // namespace parlevo::ports
