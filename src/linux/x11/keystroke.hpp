#pragma once

#include <initializer_list>

#include <X11/Xlib.h>

#include "ports/keystroke_sender.hpp"

namespace parlevo::x11 {

// Synthetic keys through the X server's XTest extension, on a connection of
// the calling thread's own. The copy keystroke is Ctrl+Insert: GTK, Qt,
// browsers and terminals copy on it, and unlike Ctrl+C it never interrupts a
// program in a terminal.
class XTestKeystrokeSender final : public ports::KeystrokeSender {
public:
    bool available() override;
    Result<void, ports::KeystrokeFailure> sendCopy() override;
    Result<void, ports::KeystrokeFailure> sendPaste(ports::PasteKeystroke keystroke) override;

private:
    static Result<void, ports::KeystrokeFailure> sendChord(std::initializer_list<KeySym> modifiers, KeySym key);
};

} // namespace parlevo::x11
