#pragma once

#include <map>
#include <memory>
#include <string>

#include "ports/key_grabber.hpp"

namespace parlevo::x11 {

// X11 key grabs through keybinder. A press gives one "down"; the key's
// auto-repeat is swallowed until the key is physically up again, which is
// watched for with the X server's keymap. A pause ungrabs every combination,
// so its keys reach the focused window, and grabs them again as it ends.
class KeybinderGrabber final : public ports::KeyGrabber {
public:
    KeybinderGrabber();
    ~KeybinderGrabber() override;
    KeybinderGrabber(const KeybinderGrabber&) = delete;
    KeybinderGrabber& operator=(const KeybinderGrabber&) = delete;

    Result<void, ports::GrabFailure> grab(const std::string& accelerator, std::function<void(bool down)> pressed) override;
    void release(const std::string& accelerator) override;
    void setPaused(bool paused) override;

    struct Grab;

private:
    std::map<std::string, std::unique_ptr<Grab>> grabs_;
    bool paused_ = false;
};

} // namespace parlevo::x11
