#pragma once

#include <functional>
#include <optional>

#include "linux/wayland/keymap.hpp"
#include "ports/keystroke_sender.hpp"

namespace parlevo::wayland {

// The copy and paste keystrokes, as on X11, typed on a virtual keyboard of
// our own (zwp_virtual_keyboard_v1) on a connection of the calling thread's own.
// The compositor keeps each keyboard's modifiers apart and the target sees
// ours while we type: a Shift the user still holds from the shortcut does not
// mix in, so there is nothing to release and press again.
class VirtualKeyboardSender final : public ports::KeystrokeSender {
public:
    bool available() override;
    Result<void, ports::KeystrokeFailure> sendCopy() override;
    Result<void, ports::KeystrokeFailure> sendPaste(ports::PasteKeystroke keystroke) override;

private:
    static Result<void, ports::KeystrokeFailure> sendChord(
        const std::function<std::optional<KeyChord>(xkb_keymap*)>& chordIn);
};

} // namespace parlevo::wayland
