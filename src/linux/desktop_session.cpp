#include "linux/desktop_session.hpp"

#include <memory>

#include <gio/gio.h>
#include <glib/gstdio.h>

#include "context/identity.hpp"
#include "linux/gobject_ptr.hpp"

namespace parlevo::linux_glib {
namespace {

// A desktop entry's Exec argument: quoted, with the characters the format
// reserves escaped, and backslashes doubled once more for the string itself.
std::string execArgument(const std::string& path)
{
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        if (c == '\\')
            quoted += "\\\\\\";
        quoted += c;
    }
    return quoted + "\"";
}

std::string programPath()
{
    linux_glib::GCharPtr path(g_file_read_link("/proc/self/exe", nullptr));
    return path ? std::string(path.get()) : std::string(context::kPackageName);
}

} // namespace

XdgAutostart::XdgAutostart(std::string configHome)
    : path_(std::move(configHome) + "/autostart/" + std::string(context::kApplicationId) + ".desktop")
{
}

bool XdgAutostart::enabled()
{
    return g_file_test(path_.c_str(), G_FILE_TEST_EXISTS);
}

Result<void> XdgAutostart::set(bool on)
{
    if (!on) {
        if (g_remove(path_.c_str()) != 0 && enabled())
            return fail("The login item could not be removed");
        return {};
    }
    const auto directory = path_.substr(0, path_.rfind('/'));
    if (g_mkdir_with_parents(directory.c_str(), 0700) != 0)
        return fail("The folder " + directory + " could not be made");
    const std::string product(context::kProductName);
    const std::string entry = "[Desktop Entry]\nType=Application\nName=" + product + "\nComment="
        + std::string(context::kPackageDescription) + "\nExec=" + execArgument(programPath())
        + " --background\nIcon=" + std::string(context::kApplicationId)
        + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    GError* raw = nullptr;
    if (!g_file_set_contents_full(path_.c_str(), entry.data(), static_cast<gssize>(entry.size()),
            G_FILE_SET_CONTENTS_CONSISTENT, 0644, &raw)) {
        linux_glib::GErrorPtr error(raw);
        return fail("The login item could not be written: " + std::string(error ? error->message : "unknown error"));
    }
    return {};
}

void DesktopNotifier::notify(const std::string& title, const std::string& body)
{
    auto bus = linux_glib::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus)
        return;
    const std::string icon(context::kApplicationId);
    g_dbus_connection_call(bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", std::string(context::kProductName).c_str(), 0u, icon.c_str(), title.c_str(),
            body.c_str(), nullptr, nullptr, -1),
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

} // namespace parlevo::linux_glib
