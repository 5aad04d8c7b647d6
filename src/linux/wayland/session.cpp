#include "linux/wayland/session.hpp"

#include <cstdlib>
#include <string_view>

namespace parlevo::wayland {

SessionKind sessionKind(const char* waylandDisplay, const char* sessionType, const char* gdkBackend)
{
    const auto is = [](const char* value, std::string_view expected) { return value && value == expected; };
    if (gdkBackend && std::string_view(gdkBackend).starts_with("x11"))
        return SessionKind::x11;
    if ((waylandDisplay && *waylandDisplay) || is(sessionType, "wayland"))
        return SessionKind::wayland;
    return SessionKind::x11;
}

SessionKind currentSession()
{
    return sessionKind(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"), std::getenv("GDK_BACKEND"));
}

} // namespace parlevo::wayland
