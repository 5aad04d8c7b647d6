#include "bridge/dispatcher.hpp"

#include "bridge/request.hpp"

namespace parlevo::bridge {

Dispatcher::Dispatcher(const PermissionSet& permissions, const Registry& registry)
    : permissions_(permissions)
    , registry_(registry)
{
}

void Dispatcher::dispatch(const Caller& caller, std::string_view messageText, ReplyPtr reply) const
{
    auto decoded = decodeRequest(messageText);
    if (!decoded)
        return reply->fail(std::move(decoded).error().message);
    const auto& request = *decoded;

    if (!permissions_.allows(caller.windowLabel, request.name))
        return reply->fail("Operation " + request.name + " is not allowed in window \"" + caller.windowLabel + "\"");
    const auto* handler = registry_.find(request.name);
    // Granted with no handler: an operation still being built.
    if (!handler)
        return reply->fail("Operation " + request.name + " is not available");
    try {
        (*handler)(caller, request.args, std::move(reply));
    } catch (...) {
        // The handler owned the reply; an unanswered reply answers with a
        // failure as it is destroyed, so the view is never left waiting.
    }
}

} // namespace parlevo::bridge
