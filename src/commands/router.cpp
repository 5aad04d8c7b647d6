#include "commands/router.hpp"

namespace parlevo::commands {

bool routeCommand(const std::string&, ipc::ReplyPtr&)
{
    return false;
}

} // namespace parlevo::commands
