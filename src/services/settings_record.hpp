#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/result.hpp"

namespace parlevo::services {

// The settings as the pages store them (app/features/settings/store.ts):
// the same members, the same defaults, the same reading of a partial or
// older record, so a record moves between the pages and the host unchanged.

struct CustomOption {
    std::string label;
    std::string prompt;
    std::string id;
    bool operator==(const CustomOption&) const = default;
};

struct CompatibleServer {
    std::string baseUrl;
    // US dollars per million tokens; none when the user gave no price.
    std::optional<double> inputPrice;
    std::optional<double> outputPrice;
    bool operator==(const CompatibleServer&) const = default;
};

// Each provider's own model; the provider in force's is also `modelName`.
struct ProviderModels {
    std::string openai;
    std::string gemini;
    std::string compatible;
    bool operator==(const ProviderModels&) const = default;
};

struct SettingsRecord {
    std::string provider;
    // A key older versions kept as plain text, until the keyring takes it.
    std::string legacyKey;
    std::string modelName;
    ProviderModels models;
    std::vector<CustomOption> customOptions;
    CompatibleServer compatible;
    bool streamAnswers = false;
    bool pasteInPlace = false;
    // Action id -> shortcut, in the host's syntax and one spelling.
    std::map<std::string, std::string> actionShortcuts;
    bool operator==(const SettingsRecord&) const = default;
};

inline constexpr std::size_t kMaxCustomOptions = 5;

// The providers that each keep their own key and model.
enum class ProviderId { openai, gemini, compatible };
inline constexpr std::array kProviderIds = {ProviderId::openai, ProviderId::gemini, ProviderId::compatible};
// The user's own OpenAI-compatible server, as the settings name it.
inline constexpr std::string_view kCompatibleProvider = "compatible";

// "openai", "gemini", "compatible": as the views and the key items name them.
const char* nameOf(ProviderId id);
// The provider of that exact name, or none.
std::optional<ProviderId> providerNamed(std::string_view name);
// Whose key and model a provider name uses: a name the app does not know is served as Gemini.
ProviderId providerIdOf(std::string_view provider);
// The model used when none is named; a compatible server has none the app could know.
std::string defaultModelFor(std::string_view provider);
std::string& modelOf(ProviderModels& models, ProviderId id);

SettingsRecord defaultSettings();

// A record read: what it holds, and the members that were dropped or taken
// as their defaults because they had the wrong type or shape.
struct ReadSettings {
    SettingsRecord record;
    std::vector<std::string> ignored;
};

// The record in `text`, or why it is no settings record at all (not JSON,
// not an object): the page reads those as the defaults.
Result<ReadSettings> readSettings(std::string_view text);

// The stored form, as the pages write it: compact JSON, optional members only
// when they hold something. Fails only for text that is not UTF-8.
Result<std::string> settingsText(const SettingsRecord& record);

// One spelling of a shortcut the host takes, or none (shortcutText.ts).
std::optional<std::string> canonicalShortcut(std::string_view text);

} // namespace parlevo::services
