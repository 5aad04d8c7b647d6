#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ports/command_pipe.hpp"

namespace parlevo::ports {

// What one start of Parlevo asks of the instance that runs.
struct InstanceRequest {
    enum class Kind {
        showMain,      // a plain start: the main window, shown and focused
        capture,       // as the capture shortcut, or with actionId as that action's own
        showAssistant, // as the shortcut that brings the floating window forward
        background,    // start with no window shown (at login); nothing when one runs
    };
    Kind kind = Kind::showMain;
    std::string actionId; // capture only; empty: the user picks the action
    bool operator==(const InstanceRequest&) const = default;
};

// One Parlevo per desktop session: later starts hand their request to the
// first and end.
class InstanceGate {
public:
    virtual ~InstanceGate() = default;
    // True when this process is the instance; `own` then waits for attach()
    // like any later start's request. False when a running instance took
    // `own`, and this process should end. Without a session bus every start
    // is an instance of its own.
    virtual bool claim(InstanceRequest own) = 0;
    // Requests reach `handler` on the main loop from now on, the ones that
    // came before first, in order.
    virtual void attach(std::function<void(InstanceRequest)> handler) = 0;
    // Commands run from a terminal reach `handlers` from now on, the ones
    // that came before first. Without a session bus none can come.
    virtual void attachCommands(CommandHandlers /*handlers*/) {}
};

std::unique_ptr<InstanceGate> makeInstanceGate();

} // namespace parlevo::ports
