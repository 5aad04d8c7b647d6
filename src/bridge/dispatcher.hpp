#pragma once

#include <string_view>

#include "bridge/permissions.hpp"
#include "bridge/registry.hpp"

namespace parlevo::bridge {

// The one road from a view to the host: decode, check the window's permission,
// find the handler, run.
class Dispatcher {
public:
    Dispatcher(const PermissionSet& permissions, const Registry& registry);

    // Answers `reply` exactly once, now or later.
    void dispatch(const Caller& caller, std::string_view messageText, ReplyPtr reply) const;

private:
    const PermissionSet& permissions_;
    const Registry& registry_;
};

} // namespace parlevo::bridge
