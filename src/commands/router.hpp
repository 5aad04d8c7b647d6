#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ipc/reply.hpp"
#include "platform/selection_port.hpp"

namespace parlevo::commands {

// The host's own commands, reached by bare name from every window. Returns false,
// leaving `reply` untouched, for any other name.
bool routeCommand(const std::string& name, ipc::ReplyPtr& reply);

// What the router takes from the platform: a port for each command run, and
// the pool that runs the capture commands.
struct CommandPlatform {
    std::function<std::unique_ptr<platform::SelectionPort>()> makePort;
    std::function<void(std::function<void()>)> spawnDetached;
};

bool routeCommandWith(const std::string& name, ipc::ReplyPtr& reply, const CommandPlatform& platform);

} // namespace parlevo::commands
