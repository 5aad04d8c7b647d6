#pragma once

namespace parlevo::ports {

// How a capture reaches the selected text and how its shortcut reaches
// Parlevo in this session, so the user can tell why a capture does not work.
enum class CaptureRoute {
    x11,                   // key grabs, selection owners and XTest
    waylandDataControl,    // selections through data control; the desktop binds `parlevo --capture`
    waylandPortal,         // the desktop portal's global shortcuts
    waylandCustomShortcut, // neither: the user copies first and binds `parlevo --capture`
};

} // namespace parlevo::ports
