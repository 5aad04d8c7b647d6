#pragma once

#include <memory>
#include <stdexcept>

#include "context/context.hpp"
#include "ipc/dispatcher.hpp"

namespace parlevo::platform {

// The services the views reach through the shell, registered in start-up order.
enum class Service { LinkOpener, Clipboard, GlobalShortcut };

class BuildError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Application {
public:
    virtual ~Application() = default;
    // Runs the event loop; returns the process exit status when the app quits.
    virtual int run() = 0;
};

class ApplicationBuilder {
public:
    virtual ~ApplicationBuilder() = default;
    virtual void registerService(Service service) = 0;
    virtual void setCommandHandler(ipc::CommandRouter router) = 0;
    // Throws BuildError. Consumes the builder.
    virtual std::unique_ptr<Application> build(context::ApplicationContext context) && = 0;
};

std::unique_ptr<ApplicationBuilder> makeApplicationBuilder();

} // namespace parlevo::platform
