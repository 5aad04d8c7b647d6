#include "command_line.hpp"

#include <algorithm>
#include <string_view>

#include "bridge/json_text.hpp"
#include "context/identity.hpp"

namespace parlevo {
namespace {

using Kind = ports::InstanceRequest::Kind;

struct Option {
    std::string_view name;
    Invocation::Kind invocation;
    Kind request;
    std::string_view help;
};

constexpr Option kOptions[] = {
    {"--capture", Invocation::Kind::run, Kind::capture, "Rewrite the selected text, as the capture shortcut does"},
    {"--show", Invocation::Kind::run, Kind::showAssistant, "Bring the floating window forward, as its shortcut does"},
    {"--background", Invocation::Kind::run, Kind::background, "Start with no window shown, as at login"},
    {"--help", Invocation::Kind::help, {}, "Show this help and exit"},
    {"--version", Invocation::Kind::version, {}, "Show the version and exit"},
};

// Goes with --capture: the action an action's own shortcut runs.
constexpr std::string_view kActionOption = "--action";
constexpr std::string_view kActionHelp = "With --capture: run that action on the text, as its own shortcut does";
// An action's id as the settings write it: UTF-8, no option, no control characters, not endless.
constexpr std::size_t kMaxActionId = 200;

bool validActionId(std::string_view id)
{
    return !id.empty() && id.size() <= kMaxActionId && !id.starts_with('-') && bridge::isValidUtf8(id)
        && std::ranges::none_of(id, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

std::string_view argumentAt(std::span<const char* const> arguments, std::size_t index)
{
    return arguments[index] ? arguments[index] : "";
}

Result<Invocation> parseOption(std::string_view given)
{
    for (const auto& option : kOptions)
        if (given == option.name || (given == "-h" && option.name == "--help"))
            return Invocation{option.invocation, {option.request, {}}};
    return fail("Unknown option '" + std::string(given) + "'. Try 'parlevo --help'.");
}

} // namespace

Result<Invocation> parseCommandLine(std::span<const char* const> arguments)
{
    if (arguments.empty())
        return Invocation{};
    // --capture --action ID, in either order: the one request that takes a value.
    if (arguments.size() == 3) {
        const auto first = argumentAt(arguments, 0);
        const bool actionFirst = first == kActionOption;
        const auto capture = actionFirst ? argumentAt(arguments, 2) : first;
        const auto action = argumentAt(arguments, actionFirst ? 0 : 1);
        const auto id = argumentAt(arguments, actionFirst ? 1 : 2);
        if (capture == "--capture" && action == kActionOption) {
            if (!validActionId(id))
                return fail("'" + std::string(id) + "' is not an action's id. Try 'parlevo --help'.");
            return Invocation{Invocation::Kind::run, {Kind::capture, std::string(id)}};
        }
    }
    if (std::ranges::any_of(arguments, [](const char* each) { return each && std::string_view(each) == kActionOption; }))
        return fail("--action goes with --capture and an action's id: parlevo --capture --action ID.");
    // One request per start: a desktop binds each to its own key.
    if (arguments.size() > 1)
        return fail("Give one option at most. Try 'parlevo --help'.");
    return parseOption(argumentAt(arguments, 0));
}

std::string usageText()
{
    std::string text = "Usage: parlevo [OPTION]\n       parlevo --capture --action ID\n"
        + std::string(context::kPackageDescription) + "\n\nWithout an option, starts " + std::string(context::kProductName)
        + " or shows its window when it runs already.\n\n";
    const auto line = [&text](std::string_view name, std::string_view help) {
        std::string padded(name);
        padded.resize(14, ' ');
        text += "  " + padded + std::string(help) + "\n";
    };
    for (const auto& option : kOptions) {
        line(option.name, option.help);
        if (option.request == Kind::capture)
            line(std::string(kActionOption) + " ID", kActionHelp);
    }
    return text;
}

std::string versionText()
{
    return std::string(context::kProductName) + " " + std::string(context::kVersion) + "\n";
}

} // namespace parlevo
