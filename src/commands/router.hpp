#pragma once

#include <string>

#include "ipc/reply.hpp"

namespace parlevo::commands {

// The host's own commands, reached by bare name from every window. Returns false,
// leaving `reply` untouched, for any other name.
bool routeCommand(const std::string& name, ipc::ReplyPtr& reply);

} // namespace parlevo::commands
