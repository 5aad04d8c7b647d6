#include "services/settings_record.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "services/record_json.hpp"

namespace parlevo::services {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using namespace record_json;

constexpr std::string_view kDefaultProvider = "openai";

ProviderModels defaultModels()
{
    ProviderModels models;
    for (const auto id : kProviderIds)
        modelOf(models, id) = defaultModelFor(nameOf(id));
    return models;
}

std::string readText(const json& record, const char* name, IgnoredMembers& ignored)
{
    const auto* value = member(record, name);
    if (value != nullptr && value->is_string())
        return value->get<std::string>();
    if (!isNullish(value))
        ignored.add(name);
    return "";
}

// The models kept for the providers; an empty name is the default.
void readOtherModels(const json* stored, ProviderModels& models, IgnoredMembers& ignored)
{
    if (isNullish(stored))
        return;
    if (!stored->is_object()) {
        ignored.add("models");
        return;
    }
    for (const auto id : kProviderIds) {
        const auto* name = member(*stored, nameOf(id));
        if (name == nullptr)
            continue;
        if (!name->is_string())
            ignored.add("models");
        else if (!name->get_ref<const std::string&>().empty())
            modelOf(models, id) = name->get<std::string>();
    }
}

std::vector<CustomOption> readCustomOptions(const json* stored, IgnoredMembers& ignored)
{
    std::vector<CustomOption> options;
    if (isNullish(stored))
        return options;
    if (!stored->is_array()) {
        ignored.add("customOptions");
        return options;
    }
    for (const auto& option : *stored) {
        if (!option.is_object())
            continue;
        const auto* label = member(option, "label");
        const auto* prompt = member(option, "prompt");
        const auto* id = member(option, "id");
        if (label && label->is_string() && prompt && prompt->is_string() && id && id->is_string())
            options.push_back({label->get<std::string>(), prompt->get<std::string>(), id->get<std::string>()});
    }
    if (options.size() != stored->size() || options.size() > kMaxCustomOptions)
        ignored.add("customOptions");
    if (options.size() > kMaxCustomOptions)
        options.resize(kMaxCustomOptions);
    return options;
}

// A price: none when not given, nothing at all when it is not a price.
std::optional<std::optional<double>> readPrice(const json* value)
{
    if (isNullish(value))
        return std::optional<double>();
    const auto number = finiteNumber(value);
    if (!number || *number < 0)
        return std::nullopt;
    return std::optional<double>(*number);
}

CompatibleServer readCompatible(const json* stored, IgnoredMembers& ignored)
{
    if (isNullish(stored))
        return {};
    if (!stored->is_object()) {
        ignored.add("compatible");
        return {};
    }
    const auto inputPrice = readPrice(member(*stored, "inputPrice"));
    const auto outputPrice = readPrice(member(*stored, "outputPrice"));
    const auto* baseUrl = member(*stored, "baseUrl");
    const bool urlIsText = isNullish(baseUrl) || baseUrl->is_string();
    if (!urlIsText || !inputPrice || !outputPrice)
        ignored.add("compatible");
    return {
        urlIsText && !isNullish(baseUrl) ? baseUrl->get<std::string>() : "",
        inputPrice.value_or(std::nullopt),
        outputPrice.value_or(std::nullopt),
    };
}

bool readSwitch(const json& record, const char* name, IgnoredMembers& ignored)
{
    const auto* value = member(record, name);
    if (isNullish(value))
        return false;
    if (!value->is_boolean()) {
        ignored.add(name);
        return false;
    }
    return value->get<bool>();
}

std::map<std::string, std::string> readActionShortcuts(const json* stored, IgnoredMembers& ignored)
{
    std::map<std::string, std::string> shortcuts;
    if (isNullish(stored))
        return shortcuts;
    if (!stored->is_object()) {
        ignored.add("actionShortcuts");
        return shortcuts;
    }
    for (const auto& [id, shortcut] : stored->items()) {
        const auto canonical = shortcut.is_string() ? canonicalShortcut(shortcut.get_ref<const std::string&>()) : std::nullopt;
        if (id.empty() || !canonical)
            ignored.add("actionShortcuts");
        else
            shortcuts[id] = *canonical;
    }
    return shortcuts;
}

std::string lower(std::string_view text)
{
    std::string lowered(text);
    for (auto& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

// The key part in one spelling, or none for a key the host cannot bind.
std::optional<std::string> keyName(std::string_view token)
{
    if (token.size() == 1 && std::isalnum(static_cast<unsigned char>(token[0])))
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(token[0]))));
    const auto name = lower(token);
    const bool digits = name.size() >= 2 && name.size() <= 3
        && std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); });
    if (name[0] == 'f' && digits) {
        const int number = std::stoi(name.substr(1));
        if (number < 1 || number > 24)
            return std::nullopt;
        return "F" + std::to_string(number);
    }
    static const std::map<std::string, std::string, std::less<>> named = {
        {"space", "Space"}, {"tab", "Tab"}, {"enter", "Enter"}, {"return", "Enter"}, {"escape", "Escape"},
        {"esc", "Escape"}, {"backspace", "Backspace"}, {"delete", "Delete"}, {"insert", "Insert"},
        {"home", "Home"}, {"end", "End"}, {"pageup", "PageUp"}, {"pagedown", "PageDown"}, {"up", "Up"},
        {"down", "Down"}, {"left", "Left"}, {"right", "Right"},
    };
    const auto found = named.find(name);
    return found == named.end() ? std::nullopt : std::optional(found->second);
}

struct Modifier {
    std::string_view name;
    std::vector<std::string_view> aliases;
};

// In the host's order, which is also the order a shortcut is written in.
const std::array<Modifier, 4>& modifiers()
{
    static const std::array<Modifier, 4> all = {{
        {"CommandOrControl", {"commandorcontrol", "cmdorctrl", "control", "ctrl"}},
        {"Shift", {"shift"}},
        {"Alt", {"alt", "option"}},
        {"Super", {"super", "command", "cmd", "meta"}},
    }};
    return all;
}

} // namespace

const char* nameOf(ProviderId id)
{
    switch (id) {
    case ProviderId::openai:
        return "openai";
    case ProviderId::gemini:
        return "gemini";
    case ProviderId::compatible:
        break;
    }
    return kCompatibleProvider.data();
}

std::optional<ProviderId> providerNamed(std::string_view name)
{
    for (const auto id : kProviderIds)
        if (name == nameOf(id))
            return id;
    return std::nullopt;
}

ProviderId providerIdOf(std::string_view provider)
{
    if (provider == kDefaultProvider)
        return ProviderId::openai;
    return provider == kCompatibleProvider ? ProviderId::compatible : ProviderId::gemini;
}

std::string defaultModelFor(std::string_view provider)
{
    if (provider == kCompatibleProvider)
        return "";
    return provider == kDefaultProvider ? "gpt-5-nano" : "gemini-2.5-flash";
}

std::string& modelOf(ProviderModels& models, ProviderId id)
{
    switch (id) {
    case ProviderId::openai:
        return models.openai;
    case ProviderId::gemini:
        return models.gemini;
    case ProviderId::compatible:
        break;
    }
    return models.compatible;
}

std::optional<std::string> canonicalShortcut(std::string_view text)
{
    std::vector<std::string_view> tokens;
    for (std::size_t start = 0;;) {
        const auto plus = text.find('+', start);
        tokens.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    if (std::any_of(tokens.begin(), tokens.end(), [](std::string_view token) { return token.empty(); }))
        return std::nullopt;
    auto key = keyName(tokens.back());
    if (!key)
        return std::nullopt;
    std::array<bool, 4> held{};
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        const auto token = lower(tokens[i]);
        const auto& all = modifiers();
        const auto found = std::find_if(all.begin(), all.end(), [&](const Modifier& modifier) {
            return std::find(modifier.aliases.begin(), modifier.aliases.end(), token) != modifier.aliases.end();
        });
        if (found == all.end())
            return std::nullopt;
        held[static_cast<std::size_t>(found - all.begin())] = true;
    }
    // Shift alone would take a key the user types.
    if (!held[0] && !held[2] && !held[3])
        return std::nullopt;
    std::string canonical;
    for (std::size_t i = 0; i < held.size(); ++i)
        if (held[i])
            canonical.append(modifiers()[i].name).append("+");
    return canonical + *key;
}

SettingsRecord defaultSettings()
{
    SettingsRecord record;
    record.provider = std::string(kDefaultProvider);
    record.modelName = defaultModelFor(kDefaultProvider);
    record.models = defaultModels();
    return record;
}

Result<ReadSettings> readSettings(std::string_view text)
{
    auto parsed = parseObject(std::string(text), "the stored settings");
    if (!parsed)
        return std::move(parsed).error();
    const json& stored = *parsed;
    IgnoredMembers ignored;
    SettingsRecord record;
    record.provider = readText(stored, "provider", ignored);
    if (record.provider.empty())
        record.provider = std::string(kDefaultProvider);
    record.legacyKey = readText(stored, "apiKey", ignored);
    record.modelName = readText(stored, "modelName", ignored);
    if (record.modelName.empty())
        record.modelName = defaultModelFor(record.provider);
    record.models = defaultModels();
    readOtherModels(member(stored, "models"), record.models, ignored);
    // The record's own model, as every version reads and writes it, is the one in force.
    modelOf(record.models, providerIdOf(record.provider)) = record.modelName;
    record.customOptions = readCustomOptions(member(stored, "customOptions"), ignored);
    record.compatible = readCompatible(member(stored, "compatible"), ignored);
    record.streamAnswers = readSwitch(stored, "streamAnswers", ignored);
    record.pasteInPlace = readSwitch(stored, "pasteInPlace", ignored);
    record.actionShortcuts = readActionShortcuts(member(stored, "actionShortcuts"), ignored);
    return ReadSettings{std::move(record), ignored.take()};
}

Result<std::string> settingsText(const SettingsRecord& record)
{
    ordered_json stored;
    stored["provider"] = record.provider;
    if (!record.legacyKey.empty())
        stored["apiKey"] = record.legacyKey;
    stored["modelName"] = record.modelName;
    // Only the other providers' models that are not their default.
    const auto inForce = providerIdOf(record.provider);
    ordered_json others = ordered_json::object();
    auto models = record.models;
    for (const auto id : kProviderIds) {
        const auto& name = modelOf(models, id);
        if (id != inForce && !name.empty() && name != defaultModelFor(nameOf(id)))
            others[nameOf(id)] = name;
    }
    if (!others.empty())
        stored["models"] = std::move(others);
    auto& options = stored["customOptions"] = ordered_json::array();
    for (const auto& option : record.customOptions)
        options.push_back({{"label", option.label}, {"prompt", option.prompt}, {"id", option.id}});
    const auto& server = record.compatible;
    if (!server.baseUrl.empty() || server.inputPrice || server.outputPrice) {
        const auto price = [](const std::optional<double>& value) {
            return value ? number(*value) : ordered_json(nullptr);
        };
        stored["compatible"] = {
            {"baseUrl", server.baseUrl},
            {"inputPrice", price(server.inputPrice)},
            {"outputPrice", price(server.outputPrice)},
        };
    }
    // Written only when on, as the pages do.
    if (record.streamAnswers)
        stored["streamAnswers"] = true;
    if (record.pasteInPlace)
        stored["pasteInPlace"] = true;
    if (!record.actionShortcuts.empty())
        stored["actionShortcuts"] = record.actionShortcuts;
    return compact(stored);
}

} // namespace parlevo::services
