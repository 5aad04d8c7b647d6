#include "platform/linux/shell.hpp"

namespace parlevo::platform::linux_gtk {

void addOpenerOperations(ipc::OperationTable& table)
{
    table.add("opener.openUrl", [](const ipc::Caller&, const nlohmann::json& args, ipc::ReplyPtr reply) {
        const auto* url = ipc::stringArg(args, "url");
        if (!url)
            return reply->fail(ipc::argumentError("url", "a string"));
        if (url->size() > context::kMaxLinkLength)
            return reply->fail("The address is too long to be opened");
        if (!context::linkAllowed(*url))
            return reply->fail("Only web, mail and phone addresses can be opened");
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url->c_str(), nullptr, &error)) {
            std::string message = error ? error->message : "No application can open the address";
            g_clear_error(&error);
            return reply->fail(message);
        }
        reply->succeed(nullptr);
    });
}

} // namespace parlevo::platform::linux_gtk
