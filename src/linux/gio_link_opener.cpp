#include "linux/gio_link_opener.hpp"

#include <sys/stat.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "linux/engine_environment.hpp"
#include "linux/gobject_ptr.hpp"
#include "linux/private_files.hpp"

namespace parlevo::linux_glib {
namespace {

// In the started application's process, before it runs: Parlevo keeps its own
// files private, the application makes files as the user would.
void giveUserMaskBack(gpointer mask)
{
    umask(static_cast<mode_t>(GPOINTER_TO_UINT(mask)));
}

// The application GIO opens the address with, as g_app_info_launch_default_for_uri picks it.
linux_glib::GObjectPtr<GAppInfo> defaultHandler(const std::string& address)
{
    if (const linux_glib::GCharPtr scheme(g_uri_parse_scheme(address.c_str())); scheme)
        if (auto handler = linux_glib::adopt(g_app_info_get_default_for_uri_scheme(scheme.get())))
            return handler;
    const auto file = linux_glib::adopt(g_file_new_for_uri(address.c_str()));
    return linux_glib::adopt(g_file_query_default_handler(file.get(), nullptr, nullptr));
}

} // namespace

Result<void> openWithDefaultApplication(const std::string& address)
{
    GError* error = nullptr;
    const auto context = untunedLaunchContext();
    const auto handler = defaultHandler(address);
    bool launched = false;
    if (handler && G_IS_DESKTOP_APP_INFO(handler.get())) {
        GList uris{const_cast<char*>(address.c_str()), nullptr, nullptr};
        launched = g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(handler.get()), &uris, context.get(),
            G_SPAWN_SEARCH_PATH, giveUserMaskBack, GUINT_TO_POINTER(userFileMask()), nullptr, nullptr, &error);
    } else {
        // No desktop entry to start: GIO says why, or hands the address on its own way.
        launched = g_app_info_launch_default_for_uri(address.c_str(), context.get(), &error);
    }
    if (launched)
        return {};
    std::string message = error ? error->message : "No application can open the address";
    g_clear_error(&error);
    return fail(std::move(message));
}

Result<void> GioLinkOpener::open(const std::string& address)
{
    return openWithDefaultApplication(address);
}

} // namespace parlevo::linux_glib
