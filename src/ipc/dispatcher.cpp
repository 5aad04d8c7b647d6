#include "ipc/dispatcher.hpp"

#include <variant>

#include "ipc/request.hpp"

namespace parlevo::ipc {

Dispatcher::Dispatcher(const context::PermissionSet& permissions, OperationTable operations, CommandRouter router)
    : permissions_(permissions)
    , operations_(std::move(operations))
    , router_(std::move(router))
{
}

void Dispatcher::dispatch(const Caller& caller, std::string_view messageText, ReplyPtr reply) const
{
    auto decoded = decodeRequest(messageText);
    if (auto* error = std::get_if<std::string>(&decoded)) {
        reply->fail(std::move(*error));
        return;
    }
    auto& request = std::get<Request>(decoded);

    if (request.kind == RequestKind::Command) {
        if (!router_ || !router_(request.name, reply))
            reply->fail("Command " + request.name + " not found");
        return;
    }

    if (!permissions_.allows(caller.windowLabel, request.name)) {
        reply->fail("Operation " + request.name + " is not allowed in window \"" + caller.windowLabel + "\"");
        return;
    }
    const auto* handler = operations_.find(request.name);
    if (!handler) {
        reply->fail("Operation " + request.name + " is not available on this platform");
        return;
    }
    try {
        (*handler)(caller, request.args, std::move(reply));
    } catch (...) {
        // The handler owned the reply; an unanswered reply answers with a
        // failure as it is destroyed, so the view is never left waiting.
    }
}

} // namespace parlevo::ipc
