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

std::string_view argumentAt(std::span<const char* const> arguments, std::size_t index)
{
    return arguments[index] ? arguments[index] : "";
}

// A rewrite from a terminal: parlevo --run ACTION | --instruction TEXT [--text TEXT] [--stream].
constexpr std::string_view kRunOption = "--run";
constexpr std::string_view kInstructionOption = "--instruction";
constexpr std::string_view kTextOption = "--text";
constexpr std::string_view kStreamOption = "--stream";
constexpr std::string_view kListActionsOption = "--list-actions";

struct RewriteOption {
    std::string_view name;
    std::string_view value; // empty: takes none
    std::string_view help;
};
constexpr RewriteOption kRewriteOptions[] = {
    {kRunOption, "ACTION", "Rewrite standard input with ACTION (its name as shown, or its id) to standard output"},
    {kInstructionOption, "TEXT", "Rewrite standard input following TEXT once, instead of an action"},
    {kTextOption, "TEXT", "With --run or --instruction: rewrite TEXT instead of standard input"},
    {kStreamOption, "", "With --run or --instruction: write the answer as it arrives"},
    {kListActionsOption, "", "Print the actions --run takes: each one's name, a tab and its id"},
};

bool isRewriteOption(std::string_view given)
{
    return std::ranges::any_of(kRewriteOptions, [given](const auto& option) { return option.name == given; });
}

bool hasControlCharacter(std::string_view text, bool lineBreaksAllowed)
{
    return std::ranges::any_of(text, [lineBreaksAllowed](unsigned char c) {
        return (c < 0x20 && !(lineBreaksAllowed && (c == '\n' || c == '\t' || c == '\r'))) || c == 0x7f;
    });
}

Result<Invocation> parseRewrite(std::span<const char* const> arguments)
{
    if (arguments.size() == 1 && std::string_view(arguments[0]) == kListActionsOption)
        return Invocation{.kind = Invocation::Kind::listActions};
    Invocation invocation{.kind = Invocation::Kind::rewrite};
    std::optional<std::string> action;
    std::optional<std::string> instruction;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string_view given = argumentAt(arguments, at);
        const auto option = std::ranges::find(kRewriteOptions, given, &RewriteOption::name);
        if (option == std::ranges::end(kRewriteOptions) || option->name == kListActionsOption)
            return fail("'" + std::string(given) + "' does not go with --run or --instruction. Try 'parlevo --help'.");
        if (option->value.empty()) {
            if (invocation.order.stream)
                return fail("Give " + std::string(given) + " once. Try 'parlevo --help'.");
            invocation.order.stream = true;
            continue;
        }
        if (at + 1 >= arguments.size())
            return fail(std::string(given) + " needs its " + std::string(option->value) + ". Try 'parlevo --help'.");
        std::string value(argumentAt(arguments, ++at));
        if (!bridge::isValidUtf8(value))
            return fail("The value of " + std::string(given) + " is not UTF-8 text.");
        auto& slot = given == kRunOption ? action : given == kInstructionOption ? instruction : invocation.text;
        if (slot)
            return fail("Give " + std::string(given) + " once. Try 'parlevo --help'.");
        slot = std::move(value);
    }
    if (action.has_value() == instruction.has_value())
        return fail("Give either --run ACTION or --instruction TEXT. Try 'parlevo --help'.");
    if (action && (action->empty() || hasControlCharacter(*action, false)))
        return fail("'" + *action + "' is no action's name. See them with: parlevo --list-actions");
    if (instruction && (instruction->find_first_not_of(" \t\n\r") == std::string::npos
                           || hasControlCharacter(*instruction, true)))
        return fail("The instruction is empty or holds control characters. Describe the change in words.");
    invocation.order.action = action.value_or("");
    invocation.order.instruction = instruction.value_or("");
    return invocation;
}

bool validActionId(std::string_view id)
{
    return !id.empty() && id.size() <= kMaxActionId && !id.starts_with('-') && bridge::isValidUtf8(id)
        && !hasControlCharacter(id, false);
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
    if (isRewriteOption(argumentAt(arguments, 0)))
        return parseRewrite(arguments);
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
        "       parlevo --run ACTION | --instruction TEXT [--text TEXT] [--stream]\n"
        "       parlevo --list-actions\n"
        + std::string(context::kPackageDescription) + "\n\nWithout an option, starts " + std::string(context::kProductName)
        + " or shows its window when it runs already.\n\n";
    const auto line = [&text](std::string_view name, std::string_view help) {
        std::string padded(name);
        padded.resize(std::max(padded.size() + 2, std::size_t{20}), ' ');
        text += "  " + padded + std::string(help) + "\n";
    };
    for (const auto& option : kOptions) {
        line(option.name, option.help);
        if (option.request == Kind::capture)
            line(std::string(kActionOption) + " ID", kActionHelp);
    }
    text += "\nFrom a terminal or a script (no window opens, the clipboard is left alone):\n";
    for (const auto& option : kRewriteOptions)
        line(std::string(option.name) + (option.value.empty() ? "" : " " + std::string(option.value)), option.help);
    text += "\nExit status: 0 done; 2 bad usage or empty input; 3 no API key, server or model set up;\n"
            "4 the provider failed; 5 the answer was cut off.\n";
    return text;
}

std::string versionText()
{
    return std::string(context::kProductName) + " " + std::string(context::kVersion) + "\n";
}

} // namespace parlevo
