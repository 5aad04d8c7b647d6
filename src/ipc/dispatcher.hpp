#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "context/permissions.hpp"
#include "ipc/operations.hpp"
#include "ipc/reply.hpp"

namespace parlevo::ipc {

// Handles a bare command name; returns false without touching `reply` when the
// name is not one of its own.
using CommandRouter = std::function<bool(const std::string& name, ReplyPtr& reply)>;

class Dispatcher {
public:
    Dispatcher(const context::PermissionSet& permissions, OperationTable operations, CommandRouter router);

    // Answers `reply` exactly once, now or later.
    void dispatch(const Caller& caller, std::string_view messageText, ReplyPtr reply) const;

private:
    const context::PermissionSet& permissions_;
    OperationTable operations_;
    CommandRouter router_;
};

} // namespace parlevo::ipc
