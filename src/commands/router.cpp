#include "commands/router.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

#include "commands/commands.hpp"
#include "platform/async.hpp"

namespace parlevo::commands {
namespace {

using Command = Answer (*)(platform::SelectionPort&);

struct Entry {
    std::string_view name;
    Command run;
    bool immediate; // answered on the calling thread before the router returns
};

constexpr std::array kCommands{
    Entry{"get_selected_text", getSelectedText, false},
    Entry{"simulate_copy", simulateCopy, false},
    Entry{"check_accessibility_permission", checkAccessibilityPermission, true},
    Entry{"request_accessibility_permission", requestAccessibilityPermission, true},
};

// The port goes before the answer does, so every platform object and
// connection is gone by the time the view hears back.
Answer runOnFreshPort(const std::function<std::unique_ptr<platform::SelectionPort>()>& makePort, Command run)
{
    try {
        const auto port = makePort();
        return run(*port);
    } catch (const std::exception& error) {
        return Failure{error.what()};
    }
}

} // namespace

bool routeCommandWith(const std::string& name, ipc::ReplyPtr& reply, const CommandPlatform& platform)
{
    const auto entry = std::ranges::find(kCommands, std::string_view(name), &Entry::name);
    if (entry == kCommands.end())
        return false;

    if (entry->immediate) {
        deliver(*reply, runOnFreshPort(platform.makePort, entry->run));
        return true;
    }
    platform.spawnDetached(
        [makePort = platform.makePort, run = entry->run, reply = std::shared_ptr<ipc::Reply>(std::move(reply))] {
            deliver(*reply, runOnFreshPort(makePort, run));
        });
    return true;
}

bool routeCommand(const std::string& name, ipc::ReplyPtr& reply)
{
    static const CommandPlatform hostPlatform{platform::makeSelectionPort, platform::spawnDetached};
    return routeCommandWith(name, reply, hostPlatform);
}

} // namespace parlevo::commands
