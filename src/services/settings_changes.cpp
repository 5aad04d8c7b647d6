#include "services/settings_changes.hpp"

#include <cmath>
#include <string>

#include "services/record_json.hpp"

namespace parlevo::services {
namespace {

using nlohmann::json;
using record_json::number;

json priceJson(const std::optional<double>& price)
{
    return price ? json(number(*price)) : json(nullptr);
}

Failure mustBe(const std::string& name, const std::string& what)
{
    return fail("Setting \"" + name + "\" must be " + what);
}

Result<std::string> textOf(const json& value, const std::string& name)
{
    if (!value.is_string())
        return mustBe(name, "a string");
    return value.get<std::string>();
}

Result<bool> switchOf(const json& value, const std::string& name)
{
    if (!value.is_boolean())
        return mustBe(name, "true or false");
    return value.get<bool>();
}

Result<std::vector<CustomOption>> customOptionsOf(const json& value)
{
    const auto misshapen = mustBe("customOptions", "a list of options, each with a label, a prompt and an id as text");
    if (!value.is_array())
        return misshapen;
    if (value.size() > kMaxCustomOptions)
        return fail("At most " + std::to_string(kMaxCustomOptions) + " custom options can be kept; remove one first");
    std::vector<CustomOption> options;
    for (const auto& option : value) {
        if (!option.is_object())
            return misshapen;
        const auto label = option.find("label");
        const auto prompt = option.find("prompt");
        const auto id = option.find("id");
        if (label == option.end() || !label->is_string() || prompt == option.end() || !prompt->is_string()
            || id == option.end() || !id->is_string())
            return misshapen;
        options.push_back({label->get<std::string>(), prompt->get<std::string>(), id->get<std::string>()});
    }
    return options;
}

Result<std::optional<double>> priceOf(const json& server, const char* name)
{
    const auto price = server.find(name);
    if (price == server.end() || price->is_null())
        return std::optional<double>();
    if (!price->is_number() || !std::isfinite(price->get<double>()) || price->get<double>() < 0)
        return mustBe(std::string("compatible.") + name, "a price of 0 or more, or null");
    return std::optional<double>(price->get<double>());
}

Result<CompatibleServer> compatibleOf(const json& value)
{
    if (!value.is_object())
        return mustBe("compatible", "an object with the server's baseUrl and its prices");
    const auto baseUrl = value.find("baseUrl");
    if (baseUrl == value.end() || !baseUrl->is_string())
        return mustBe("compatible.baseUrl", "a string");
    auto input = priceOf(value, "inputPrice");
    if (!input)
        return std::move(input).error();
    auto output = priceOf(value, "outputPrice");
    if (!output)
        return std::move(output).error();
    return CompatibleServer{baseUrl->get<std::string>(), *input, *output};
}

Result<std::map<std::string, std::string>> actionShortcutsOf(const json& value)
{
    if (!value.is_object())
        return mustBe("actionShortcuts", "an object of action ids and shortcuts");
    std::map<std::string, std::string> shortcuts;
    for (const auto& [id, shortcut] : value.items()) {
        const auto canonical = shortcut.is_string() ? canonicalShortcut(shortcut.get_ref<const std::string&>()) : std::nullopt;
        if (id.empty() || !canonical)
            return fail("\"" + (shortcut.is_string() ? shortcut.get<std::string>() : shortcut.dump())
                + "\" is not a shortcut Parlevo can set for an action");
        shortcuts[id] = *canonical;
    }
    return shortcuts;
}

// Sets `target` from `result`, or keeps its failure.
template <typename T, typename Target>
std::optional<Failure> take(Result<T> result, Target& target)
{
    if (!result)
        return std::move(result).error();
    target = std::move(*result);
    return std::nullopt;
}

} // namespace

json settingsJson(const SettingsRecord& record)
{
    json options = json::array();
    for (const auto& option : record.customOptions)
        options.push_back({{"label", option.label}, {"prompt", option.prompt}, {"id", option.id}});
    return {
        {"provider", record.provider},
        {"modelName", record.modelName},
        {"models",
            {{"openai", record.models.openai}, {"gemini", record.models.gemini}, {"compatible", record.models.compatible}}},
        {"customOptions", std::move(options)},
        {"compatible",
            {{"baseUrl", record.compatible.baseUrl}, {"inputPrice", priceJson(record.compatible.inputPrice)},
                {"outputPrice", priceJson(record.compatible.outputPrice)}}},
        {"streamAnswers", record.streamAnswers},
        {"pasteInPlace", record.pasteInPlace},
        {"actionShortcuts", record.actionShortcuts},
    };
}

Result<SettingsRecord> withChanges(const SettingsRecord& record, const json& changes)
{
    if (!changes.is_object())
        return fail("Argument \"changes\" must be an object");
    auto next = record;
    std::optional<std::string> modelName;
    for (const auto& [name, value] : changes.items()) {
        std::optional<Failure> refused;
        if (name == "provider") {
            if (!value.is_string() || !providerNamed(value.get_ref<const std::string&>()))
                refused = mustBe(name, "\"openai\", \"gemini\" or \"compatible\"");
            else
                next.provider = value.get<std::string>();
        } else if (name == "modelName") {
            refused = take(textOf(value, name), modelName.emplace());
        } else if (name == "customOptions") {
            refused = take(customOptionsOf(value), next.customOptions);
        } else if (name == "compatible") {
            refused = take(compatibleOf(value), next.compatible);
        } else if (name == "streamAnswers") {
            refused = take(switchOf(value, name), next.streamAnswers);
        } else if (name == "pasteInPlace") {
            refused = take(switchOf(value, name), next.pasteInPlace);
        } else if (name == "actionShortcuts") {
            refused = take(actionShortcutsOf(value), next.actionShortcuts);
        } else if (name == "models") {
            refused = fail("Setting \"models\" cannot be changed: change \"modelName\", with \"provider\" when it is another provider's");
        } else {
            refused = fail("There is no setting \"" + name + "\"");
        }
        if (refused)
            return std::move(*refused);
    }
    // The provider in force's model, as the stored record reads it back.
    auto& model = modelOf(next.models, providerIdOf(next.provider));
    if (modelName)
        model = modelName->empty() ? defaultModelFor(next.provider) : *modelName;
    next.modelName = model;
    return next;
}

} // namespace parlevo::services
