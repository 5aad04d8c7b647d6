#include "linux/gio_link_opener.hpp"

#include <gio/gio.h>

namespace parlevo::linux_glib {

Result<void> GioLinkOpener::open(const std::string& address)
{
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error))
        return {};
    std::string message = error ? error->message : "No application can open the address";
    g_clear_error(&error);
    return fail(std::move(message));
}

} // namespace parlevo::linux_glib
