#pragma once

namespace parlevo::ports {

// How a capture reaches the selected text and is triggered on this desktop,
// for the settings to show why capture works the way it does.
enum class CaptureRoute {
    x11,                   // key grabs, PRIMARY and XTest on an X server
    waylandDataControl,    // the compositor hands out the selection; keystrokes through a virtual keyboard
    waylandPortal,         // the desktop's shortcuts portal triggers capture
    waylandCustomShortcut, // the user binds `parlevo --capture` in the desktop's settings
};

} // namespace parlevo::ports
