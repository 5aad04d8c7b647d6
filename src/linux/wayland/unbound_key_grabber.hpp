#pragma once

#include "ports/key_grabber.hpp"

namespace parlevo::wayland {

// A Wayland client cannot grab keys system-wide. Without a desktop service that
// binds them for us, the user binds `parlevo --capture` and `parlevo --show` in
// the desktop's own shortcut settings: grabs are accepted, and these never fire.
class UnboundKeyGrabber final : public ports::KeyGrabber {
public:
    Result<void, ports::GrabFailure> grab(const std::string&, std::function<void(bool)>) override { return {}; }
    void release(const std::string&) override { }
};

} // namespace parlevo::wayland
