#include "services/application.hpp"

#include "bridge/operation_table.hpp"
#include "context/identity.hpp"

namespace parlevo::services {

const char* routeName(ports::CaptureRoute route)
{
    switch (route) {
    case ports::CaptureRoute::x11:
        return "x11";
    case ports::CaptureRoute::waylandDataControl:
        return "waylandDataControl";
    case ports::CaptureRoute::waylandPortal:
        return "waylandPortal";
    case ports::CaptureRoute::waylandCustomShortcut:
        return "waylandCustomShortcut";
    }
    return "x11";
}

void addApplicationOperations(
    bridge::Registry& registry, std::string shellVersion, std::function<ports::CaptureRoute()> route)
{
    const auto constant = [](std::string value) {
        return [value = std::move(value)](const bridge::Caller&, const nlohmann::json&, bridge::ReplyPtr reply) {
            reply->succeed(value);
        };
    };
    registry.addOperation(std::string(bridge::operations::kAppName), constant(std::string(context::kProductName)));
    registry.addOperation(std::string(bridge::operations::kAppVersion), constant(std::string(context::kVersion)));
    registry.addOperation(std::string(bridge::operations::kAppIdentifier), constant(std::string(context::kApplicationId)));
    registry.addOperation(std::string(bridge::operations::kAppShellVersion), constant(std::move(shellVersion)));
    registry.addOperation(std::string(bridge::operations::kAppCaptureRoute),
        [route = std::move(route)](const bridge::Caller&, const nlohmann::json&, bridge::ReplyPtr reply) {
            reply->succeed(routeName(route()));
        });
}

} // namespace parlevo::services
