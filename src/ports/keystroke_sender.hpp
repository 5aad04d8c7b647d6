#pragma once

#include <string>

#include "bridge/result.hpp"

namespace parlevo::ports {

enum class KeystrokeFailure {
    Unavailable, // no way to send keystrokes to other applications here
    NoCopyKey,   // the keyboard has no key the keystroke needs
};

// The keystrokes that paste the clipboard: most applications take Ctrl+V;
// terminals pass Ctrl+V on to the program inside and paste on Ctrl+Shift+V.
enum class PasteKeystroke {
    ControlV,
    ControlShiftV,
};

// Sends keystrokes to the application that has the focus, as if typed.
// Blocks while sending: call it on a worker.
class KeystrokeSender {
public:
    virtual ~KeystrokeSender() = default;
    // Whether keystrokes can be sent at all.
    virtual bool available() = 0;
    // The keystroke that copies the selection, with no modifier the user still
    // holds mixed in.
    virtual Result<void, KeystrokeFailure> sendCopy() = 0;
    // The paste keystroke, likewise.
    virtual Result<void, KeystrokeFailure> sendPaste(PasteKeystroke keystroke) = 0;
};

} // namespace parlevo::ports
