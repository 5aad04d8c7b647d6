#include "command_line.hpp"

#include <string_view>

#include "context/identity.hpp"

namespace parlevo {
namespace {

struct Option {
    std::string_view name;
    Invocation invocation;
    std::string_view help;
};

constexpr Option kOptions[] = {
    {"--capture", {Invocation::Kind::run, ports::InstanceRequest::capture},
        "Rewrite the selected text, as the capture shortcut does"},
    {"--show", {Invocation::Kind::run, ports::InstanceRequest::showAssistant},
        "Bring the floating window forward, as its shortcut does"},
    {"--background", {Invocation::Kind::run, ports::InstanceRequest::background},
        "Start with no window shown, as at login"},
    {"--help", {Invocation::Kind::help, {}}, "Show this help and exit"},
    {"--version", {Invocation::Kind::version, {}}, "Show the version and exit"},
};

} // namespace

Result<Invocation> parseCommandLine(std::span<const char* const> arguments)
{
    // One request per start: a desktop binds each to its own key.
    if (arguments.size() > 1)
        return fail("Give one option at most. Try 'parlevo --help'.");
    if (arguments.empty())
        return Invocation{};
    const std::string_view given = arguments.front() ? arguments.front() : "";
    for (const auto& option : kOptions)
        if (given == option.name || (given == "-h" && option.name == "--help"))
            return option.invocation;
    return fail("Unknown option '" + std::string(given) + "'. Try 'parlevo --help'.");
}

std::string usageText()
{
    std::string text = "Usage: parlevo [OPTION]\n" + std::string(context::kPackageDescription)
        + "\n\nWithout an option, starts " + std::string(context::kProductName)
        + " or shows its window when it runs already.\n\n";
    for (const auto& option : kOptions) {
        std::string name(option.name);
        name.resize(14, ' ');
        text += "  " + name + std::string(option.help) + "\n";
    }
    return text;
}

std::string versionText()
{
    return std::string(context::kProductName) + " " + std::string(context::kVersion) + "\n";
}

} // namespace parlevo
