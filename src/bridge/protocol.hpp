#pragma once

#include <string_view>

// The names the host and the view layer agree on. Its twin for the view is
// app/lib/host/protocol.ts; a test checks that the two say the same.
namespace parlevo::protocol {

// The script message handler every page posts its requests to.
inline constexpr std::string_view kChannel = "parlevo";
// Set on the page before its scripts run: { label } of the page's window.
inline constexpr std::string_view kWindowGlobal = "__PARLEVO_WINDOW__";
// The page's function the host calls to push an event.
inline constexpr std::string_view kEventHook = "__parlevoHostEvent";
// A request is {"kind": one of these, "name": …, "args": {…}}.
inline constexpr std::string_view kCommandKind = "command";
inline constexpr std::string_view kOperationKind = "op";
// The windows the permission table knows.
inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kFloatingLabel = "floating";
// The page every window loads.
inline constexpr std::string_view kIndexPage = "/index.html";
// Events the host pushes: {"type": …, "payload": …}.
inline constexpr std::string_view kShortcutEvent = "shortcut";

} // namespace parlevo::protocol
