#include "linux/gio_link_opener.hpp"

#include <gio/gio.h>

#include "linux/engine_environment.hpp"

namespace parlevo::linux_glib {

Result<void> openWithDefaultApplication(const std::string& address)
{
    GError* error = nullptr;
    const auto context = untunedLaunchContext();
    if (g_app_info_launch_default_for_uri(address.c_str(), context.get(), &error))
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
