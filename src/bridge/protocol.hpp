#pragma once

#include <string_view>

// The names the host and the view layer agree on. Its twin for the view is
// app/lib/host/protocol.ts; a test checks that the two say the same.
namespace parlevo::protocol {

// Every page POSTs its requests, {"name": an operation, "args": {…}} as JSON
// text, to this path of its own origin.
inline constexpr std::string_view kRequestPath = "/__host";
// The query parameter of a page's address that names its window's label; a
// view never leaves its own address, so the page can trust it.
inline constexpr std::string_view kWindowParameter = "window";
// The page's function the host calls to push an event.
inline constexpr std::string_view kEventHook = "__parlevoHostEvent";
// The windows the table of operations grants operations to.
inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kFloatingLabel = "floating";
// The page every window loads.
inline constexpr std::string_view kIndexPage = "/index.html";
// The main view opens its settings (the status icon's "Settings…"); a view
// receives it once it asked with app.listen.
inline constexpr std::string_view kOpenSettingsEvent = "openSettings";
// The window is closing: the view saves what it still holds, before the
// listener returns; the window goes once the call that sent this has run.
inline constexpr std::string_view kClosingEvent = "closing";
// The shortcuts the host holds: capture, and bring the floating window forward.
inline constexpr std::string_view kCaptureShortcut = "CommandOrControl+Shift+G";
inline constexpr std::string_view kShowAssistantShortcut = "CommandOrControl+Shift+H";
// The operation, granted to the main window alone, that stops every shortcut
// and the host's own presses while {"paused": true}, so the keys reach the
// page; they come back with false, or as that window closes.
inline constexpr std::string_view kShortcutSetPaused = "shortcut.setPaused";

} // namespace parlevo::protocol
