#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include <gio/gio.h>

#include "ports/command_pipe.hpp"

// Commands run from a terminal reach the running instance over the session
// bus: an object of its own beside the application's, at the instance's
// unique name, so a command's request is answered by the process that owns
// the settings, the keys and the ledger.
namespace parlevo::linux_glib {

// The instance's side: exported while it lives; requests that come before
// the handlers are attached wait for them.
class CommandService {
public:
    // Fails when the object cannot be exported (the bus is gone).
    static std::unique_ptr<CommandService> exportOn(GDBusConnection* bus, const std::string& applicationPath);
    ~CommandService();
    CommandService(const CommandService&) = delete;
    CommandService& operator=(const CommandService&) = delete;

    void attach(ports::CommandHandlers handlers);
    void take(GDBusMethodInvocation* invocation);

private:
    CommandService(GDBusConnection* bus, unsigned registration);
    void answer(GDBusMethodInvocation* invocation);

    GDBusConnection* bus_;
    unsigned registration_;
    ports::CommandHandlers handlers_;
    std::deque<GDBusMethodInvocation*> waiting_;
};

} // namespace parlevo::linux_glib
