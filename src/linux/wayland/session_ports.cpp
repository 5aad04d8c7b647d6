#include "linux/session_ports.hpp"

#include "linux/gtk/clipboard.hpp"
#include "linux/portal/global_shortcuts.hpp"
#include "linux/wayland/activity_watcher.hpp"
#include "linux/wayland/resident_connection.hpp"
#include "linux/wayland/clipboard.hpp"
#include "linux/wayland/clipboard_watch.hpp"
#include "linux/wayland/selection.hpp"
#include "linux/wayland/virtual_keyboard.hpp"
#include "linux/wayland/window_focus.hpp"

namespace parlevo::linux_session {

SessionPorts::SessionPorts() = default;
SessionPorts::SessionPorts(SessionPorts&&) noexcept = default;
SessionPorts& SessionPorts::operator=(SessionPorts&&) noexcept = default;
SessionPorts::~SessionPorts() = default;

SessionPorts waylandSessionPorts()
{
    SessionPorts chosen;
    chosen.connection = wayland::ResidentConnection::open();
    if (chosen.connection) {
        chosen.watcher = std::make_unique<wayland::ActivityWatcher>(*chosen.connection);
        chosen.clipboard = wayland::DataControlClipboard::open(*chosen.connection);
    }
    // Without data control GTK's clipboard still serves while Parlevo has the focus.
    if (!chosen.clipboard)
        chosen.clipboard = std::make_unique<linux_gtk::GtkClipboard>();
    const wayland::ActivityWatcher* watcher = chosen.watcher.get();
    const bool dataControl = watcher && watcher->offersPrimaryControl();
    // Without the desktop's shortcuts portal it grabs nothing, as Wayland lets no
    // client grab keys; a portal may also answer success and hold none of them
    // (KDE's, asked only through BindShortcuts). Either way the user binds
    // `parlevo --capture` instead.
    auto portal = std::make_unique<linux_portal::GlobalShortcutsGrabber>();
    chosen.route = [portal = portal.get(), dataControl] {
        if (portal->available())
            return ports::CaptureRoute::waylandPortal;
        return dataControl ? ports::CaptureRoute::waylandDataControl : ports::CaptureRoute::waylandCustomShortcut;
    };
    chosen.keys = std::move(portal);
    chosen.selection = [watcher] { return std::make_unique<wayland::DataControlSelection>(watcher); };
    chosen.keystrokes = [] { return std::make_unique<wayland::VirtualKeyboardSender>(); };
    chosen.clipboardWatch = []() -> std::unique_ptr<ports::ClipboardWatch> {
        return wayland::DataControlClipboardWatch::start();
    };
    chosen.focus = [watcher] { return std::make_unique<wayland::ToplevelFocus>(watcher); };
    return chosen;
}

} // namespace parlevo::linux_session
