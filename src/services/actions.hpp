#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/settings_record.hpp"

// The rewrite actions a request names: the built-in ones, then the user's own.
namespace parlevo::services {

struct BuiltInAction {
    std::string_view id; // as buttons and shortcuts name it
    std::string_view label; // as its button shows it
    std::string_view prompt;
};

inline constexpr std::array kBuiltInActions = std::to_array<BuiltInAction>({
    {"grammarCorrection", "Fix Grammar", "Fix grammar and spelling."},
    {"makeNatural", "Natural", "Make natural and conversational."},
    {"makeFormal", "Formal", "Make formal and professional."},
    {"makePolite", "Polite", "Make polite."},
    {"shorten", "Shorter", "Shorten, keep key points."},
    {"lengthen", "Longer", "Expand with details."},
    {"enhanceCreativity", "Creative", "Make creative and engaging."},
});

// Said when a request names an action that is neither built in nor among the
// user's options (deleted in another window meanwhile).
inline constexpr std::string_view kUnknownActionMessage = "This action no longer exists.";

// An action as the user sees it: its id and the label on its button.
struct ActionListing {
    std::string id;
    std::string label;
    bool operator==(const ActionListing&) const = default;
};

// Every action the user can run, built-in first, in the order the windows show them.
std::vector<ActionListing> allActions(const std::vector<CustomOption>& customOptions);

// The id of the action `name` names: its id, else its label in any case
// (ASCII letters folded), the first shown winning; none when none matches.
std::optional<std::string> actionNamed(std::string_view name, const std::vector<CustomOption>& customOptions);

// The prompt of the action `id`: a built-in one first, else the user's own option with that id.
std::optional<std::string> actionPrompt(std::string_view id, const std::vector<CustomOption>& customOptions);

} // namespace parlevo::services
