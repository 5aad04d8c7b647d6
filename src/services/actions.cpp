#include "services/actions.hpp"

#include <algorithm>

namespace parlevo::services {

std::optional<std::string> actionPrompt(std::string_view id, const std::vector<CustomOption>& customOptions)
{
    if (const auto builtIn = std::ranges::find(kBuiltInActions, id, &BuiltInAction::id); builtIn != kBuiltInActions.end())
        return std::string(builtIn->prompt);
    if (const auto own = std::ranges::find(customOptions, id, &CustomOption::id); own != customOptions.end())
        return own->prompt;
    return std::nullopt;
}

} // namespace parlevo::services
