#pragma once

#include <functional>
#include <memory>

#include "ports/capture_route.hpp"
#include "ports/clipboard.hpp"
#include "ports/clipboard_watch.hpp"
#include "ports/key_grabber.hpp"
#include "ports/keystroke_sender.hpp"
#include "ports/selection_source.hpp"
#include "ports/window_focus.hpp"

namespace parlevo::wayland {
class ResidentConnection;
class ActivityWatcher;
} // namespace parlevo::wayland

namespace parlevo::linux_session {

// The ports that differ between the kinds of session; each backend composes
// its own (x11/session_ports.cpp, wayland/session_ports.cpp).
struct SessionPorts {
    SessionPorts();
    SessionPorts(SessionPorts&&) noexcept;
    SessionPorts& operator=(SessionPorts&&) noexcept;
    ~SessionPorts();

    // Wayland: the connection the resident parts below run on; goes after them.
    std::unique_ptr<wayland::ResidentConnection> connection;
    std::unique_ptr<ports::Clipboard> clipboard;
    std::unique_ptr<ports::KeyGrabber> keys;
    std::function<std::unique_ptr<ports::SelectionSource>()> selection;
    std::function<std::unique_ptr<ports::KeystrokeSender>()> keystrokes;
    std::function<std::unique_ptr<ports::ClipboardWatch>()> clipboardWatch;
    std::function<std::unique_ptr<ports::WindowFocus>()> focus;
    // Asked each time: a desktop may turn the portal's shortcuts down while Parlevo runs.
    std::function<ports::CaptureRoute()> route;
    // Wayland: resident for the whole run, for the selection's owner check.
    std::unique_ptr<wayland::ActivityWatcher> watcher;
};

SessionPorts x11SessionPorts();
SessionPorts waylandSessionPorts();

} // namespace parlevo::linux_session
