#pragma once

namespace parlevo::wayland {

enum class SessionKind { x11, wayland };

// Which kind of desktop session this is, from its environment variables (null
// when unset). GTK's own GDK_BACKEND=x11 keeps a Wayland session on XWayland.
SessionKind sessionKind(const char* waylandDisplay, const char* sessionType, const char* gdkBackend);
SessionKind currentSession();

} // namespace parlevo::wayland
