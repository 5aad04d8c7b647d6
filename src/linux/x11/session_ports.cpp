#include "linux/session_ports.hpp"

#include "linux/gtk/clipboard.hpp"
#include "linux/keybinder_grabber.hpp"
#include "linux/x11/clipboard_watch.hpp"
#include "linux/x11/keystroke.hpp"
#include "linux/x11/selection.hpp"
#include "linux/x11/window_focus.hpp"

namespace parlevo::linux_session {

SessionPorts x11SessionPorts()
{
    SessionPorts chosen;
    chosen.clipboard = std::make_unique<linux_gtk::GtkClipboard>();
    chosen.keys = std::make_unique<x11::KeybinderGrabber>();
    chosen.selection = [] { return std::make_unique<x11::X11SelectionSource>(); };
    chosen.keystrokes = [] { return std::make_unique<x11::XTestKeystrokeSender>(); };
    chosen.clipboardWatch = []() -> std::unique_ptr<ports::ClipboardWatch> { return x11::X11ClipboardWatch::start(); };
    chosen.focus = [] { return std::make_unique<x11::X11WindowFocus>(); };
    chosen.route = [] { return ports::CaptureRoute::x11; };
    return chosen;
}

} // namespace parlevo::linux_session
