#include "context/context.hpp"

#include <stdexcept>

#include "bridge/protocol.hpp"
#include "context/identity.hpp"

namespace parlevo::context {

WindowDefinition mainWindowDefinition()
{
    WindowDefinition main;
    main.label = std::string(protocol::kMainLabel);
    main.page = std::string(protocol::kIndexPage);
    main.title = std::string(kProductName);
    main.width = 1200;
    main.height = 800;
    main.minWidth = 800;
    main.minHeight = 600;
    return main;
}

ApplicationContext produceContext()
{
    ApplicationContext context{
        .mainWindow = mainWindowDefinition(),
        .defaultIconRgba = defaultIconRgba(),
        .assets = viewAssets(),
        .permissions = &bridge::windowPermissions(),
    };
    if (context.defaultIconRgba.size() != static_cast<std::size_t>(kIconSize * kIconSize * 4))
        throw std::runtime_error("the default window icon is not 32x32 RGBA");
    if (context.assets.empty())
        throw std::runtime_error("the view assets are missing");
    return context;
}

} // namespace parlevo::context
