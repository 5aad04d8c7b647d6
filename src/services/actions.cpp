#include "services/actions.hpp"

#include <algorithm>
#include <cctype>

namespace parlevo::services {
namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trimmedName(std::string_view name)
{
    constexpr std::string_view kSpace = " \t\n\r";
    const auto first = name.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return name.substr(first, name.find_last_not_of(kSpace) - first + 1);
}

} // namespace

std::vector<ActionListing> allActions(const std::vector<CustomOption>& customOptions)
{
    std::vector<ActionListing> actions;
    for (const auto& builtIn : kBuiltInActions)
        actions.push_back({std::string(builtIn.id), std::string(builtIn.label)});
    for (const auto& own : customOptions)
        actions.push_back({own.id, own.label});
    return actions;
}

std::optional<std::string> actionNamed(std::string_view name, const std::vector<CustomOption>& customOptions)
{
    const auto wanted = trimmedName(name);
    if (wanted.empty())
        return std::nullopt;
    const auto actions = allActions(customOptions);
    if (std::ranges::find(actions, wanted, &ActionListing::id) != actions.end())
        return std::string(wanted);
    for (const auto& action : actions)
        if (sameIgnoringCase(trimmedName(action.label), wanted))
            return action.id;
    return std::nullopt;
}

std::optional<std::string> actionPrompt(std::string_view id, const std::vector<CustomOption>& customOptions)
{
    if (const auto builtIn = std::ranges::find(kBuiltInActions, id, &BuiltInAction::id); builtIn != kBuiltInActions.end())
        return std::string(builtIn->prompt);
    if (const auto own = std::ranges::find(customOptions, id, &CustomOption::id); own != customOptions.end())
        return own->prompt;
    return std::nullopt;
}

} // namespace parlevo::services
