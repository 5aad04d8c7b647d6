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
    std::string_view prompt;
};

inline constexpr std::array kBuiltInActions = std::to_array<BuiltInAction>({
    {"grammarCorrection", "Fix grammar and spelling."},
    {"makeNatural", "Make natural and conversational."},
    {"makeFormal", "Make formal and professional."},
    {"makePolite", "Make polite."},
    {"shorten", "Shorten, keep key points."},
    {"lengthen", "Expand with details."},
    {"enhanceCreativity", "Make creative and engaging."},
});

// Said when a request names an action that is neither built in nor among the
// user's options (deleted in another window meanwhile).
inline constexpr std::string_view kUnknownActionMessage = "This action no longer exists.";

// The prompt of the action `id`: a built-in one first, else the user's own option with that id.
std::optional<std::string> actionPrompt(std::string_view id, const std::vector<CustomOption>& customOptions);

} // namespace parlevo::services
