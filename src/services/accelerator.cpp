#include "services/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

namespace parlevo::services {
namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::optional<std::string> modifierFor(const std::string& name)
{
    static const std::array<std::pair<std::string_view, std::string_view>, 12> modifiers = {{
        {"commandorcontrol", "<Control>"},
        {"cmdorctrl", "<Control>"},
        {"control", "<Control>"},
        {"ctrl", "<Control>"},
        {"shift", "<Shift>"},
        {"alt", "<Alt>"},
        {"option", "<Alt>"},
        {"altgr", "<Mod5>"},
        {"super", "<Super>"},
        {"command", "<Super>"},
        {"cmd", "<Super>"},
        {"meta", "<Super>"},
    }};
    for (const auto& [alias, gtk] : modifiers)
        if (name == alias)
            return std::string(gtk);
    return std::nullopt;
}

std::optional<std::string> keyFor(const std::string& token)
{
    if (token.size() == 1) {
        const auto c = static_cast<unsigned char>(token[0]);
        if (std::isalpha(c))
            return std::string(1, static_cast<char>(std::toupper(c)));
        if (std::isdigit(c))
            return token;
    }
    const std::string name = lower(token);
    if (name.size() >= 2 && name[0] == 'f') {
        const auto digits = name.substr(1);
        if (std::ranges::all_of(digits, [](unsigned char c) { return std::isdigit(c); }) && digits.size() <= 2) {
            // "F08" is F8: the key's name has no leading zero.
            const int number = std::stoi(digits);
            if (number >= 1 && number <= 24)
                return "F" + std::to_string(number);
        }
    }
    static const std::array<std::pair<std::string_view, std::string_view>, 17> named = {{
        {"space", "space"},
        {"tab", "Tab"},
        {"enter", "Return"},
        {"return", "Return"},
        {"escape", "Escape"},
        {"esc", "Escape"},
        {"backspace", "BackSpace"},
        {"delete", "Delete"},
        {"insert", "Insert"},
        {"home", "Home"},
        {"end", "End"},
        {"pageup", "Page_Up"},
        {"pagedown", "Page_Down"},
        {"up", "Up"},
        {"down", "Down"},
        {"left", "Left"},
        {"right", "Right"},
    }};
    for (const auto& [alias, keysym] : named)
        if (name == alias)
            return std::string(keysym);
    return std::nullopt;
}

// Shift+Insert and Shift+Delete, the other clipboard keys, lack the Ctrl, Alt
// or Super every shortcut needs.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kKeptFree = {{
    {"<Control>Insert", "Parlevo presses it to copy the selection"},
    {"<Control>V", "Parlevo presses it to paste a result"},
    {"<Control><Shift>V", "Parlevo presses it to paste a result into a terminal"},
    {"<Control>C", "it is the desktop's copy key"},
    {"<Control><Shift>C", "it is the terminals' copy key"},
    {"<Control>X", "it is the desktop's cut key"},
    {"<Control>Z", "it is the desktop's undo key"},
    {"<Control><Shift>Z", "it is the desktop's redo key"},
    {"<Control>A", "it is the desktop's select-all key"},
    {"<Control><Shift>A", "it is the terminals' select-all key"},
}};

} // namespace

std::optional<std::string_view> whyKeptFree(std::string_view accelerator)
{
    for (const auto& [kept, reason] : kKeptFree)
        if (accelerator == kept)
            return reason;
    return std::nullopt;
}

Result<std::string, InvalidShortcut> toGtkAccelerator(std::string_view shortcut)
{
    std::vector<std::string> tokens;
    size_t start = 0;
    while (true) {
        const auto plus = shortcut.find('+', start);
        tokens.emplace_back(shortcut.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    if (std::ranges::any_of(tokens, [](const std::string& t) { return t.empty(); }))
        return InvalidShortcut{"it has an empty part"};

    std::vector<std::string> held;
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        const auto modifier = modifierFor(lower(tokens[i]));
        if (!modifier)
            return InvalidShortcut{"\"" + tokens[i] + "\" is not a modifier"};
        held.push_back(*modifier);
    }
    const auto key = keyFor(tokens.back());
    if (!key)
        return InvalidShortcut{modifierFor(lower(tokens.back())) ? "it names no key"
                                                                  : "\"" + tokens.back() + "\" is not a key"};
    if (!std::ranges::any_of(held, [](const std::string& m) { return m == "<Control>" || m == "<Alt>" || m == "<Super>"; }))
        return InvalidShortcut{"it needs Ctrl, Alt or Super"};

    // Modifiers in a fixed order, so equal shortcuts give equal accelerators.
    std::string modifiers;
    for (const char* gtk : {"<Control>", "<Shift>", "<Alt>", "<Super>", "<Mod5>"})
        if (std::ranges::find(held, gtk) != held.end())
            modifiers += gtk;
    return modifiers + *key;
}

} // namespace parlevo::services
