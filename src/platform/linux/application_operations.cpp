#include <webkit2/webkit2.h>

#include "context/identity.hpp"
#include "platform/linux/shell.hpp"

namespace parlevo::platform::linux_gtk {

void addApplicationOperations(ipc::OperationTable& table)
{
    const auto constant = [](std::string value) {
        return [value](const ipc::Caller&, const nlohmann::json&, ipc::ReplyPtr reply) { reply->succeed(value); };
    };
    table.add("app.name", constant(std::string(context::kProductName)));
    table.add("app.version", constant(std::string(context::kVersion)));
    table.add("app.identifier", constant(std::string(context::kBundleIdentifier)));
    table.add("app.shellVersion",
        constant(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "."
            + std::to_string(webkit_get_micro_version())));
    table.add("app.bundleType", constant("deb"));
}

} // namespace parlevo::platform::linux_gtk
