#pragma once

#include <deque>
#include <functional>

#include <gio/gio.h>

#include "linux/command_bus.hpp"
#include "linux/gobject_ptr.hpp"
#include "ports/instance.hpp"

namespace parlevo::linux_glib {

// The application id as a unique name on the session bus (GApplication): a
// later start activates the first, or one of its actions, and ends.
class SessionInstance final : public ports::InstanceGate {
public:
    SessionInstance() = default;
    ~SessionInstance() override;
    SessionInstance(const SessionInstance&) = delete;
    SessionInstance& operator=(const SessionInstance&) = delete;

    bool claim(ports::InstanceRequest own) override;
    void attach(std::function<void(ports::InstanceRequest)> handler) override;
    void attachCommands(ports::CommandHandlers handlers) override;

    void deliver(ports::InstanceRequest request);

private:
    linux_glib::GObjectPtr<GApplication> application_;
    // Unexported before the application and its connection go.
    std::unique_ptr<CommandService> commands_;
    std::deque<ports::InstanceRequest> waiting_;
    std::function<void(ports::InstanceRequest)> handler_;
};

} // namespace parlevo::linux_glib
