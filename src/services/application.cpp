#include "services/application.hpp"

#include "context/identity.hpp"

namespace parlevo::services {

void addApplicationOperations(bridge::Registry& registry, std::string shellVersion)
{
    const auto constant = [](std::string value) {
        return [value = std::move(value)](const bridge::Caller&, const nlohmann::json&, bridge::ReplyPtr reply) {
            reply->succeed(value);
        };
    };
    registry.addOperation("app.name", constant(std::string(context::kProductName)));
    registry.addOperation("app.version", constant(std::string(context::kVersion)));
    registry.addOperation("app.identifier", constant(std::string(context::kApplicationId)));
    registry.addOperation("app.shellVersion", constant(std::move(shellVersion)));
    registry.addOperation("app.bundleType", constant("deb"));
}

} // namespace parlevo::services
