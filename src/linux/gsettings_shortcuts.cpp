#include "linux/gsettings_shortcuts.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <utility>

#include <gdk/gdk.h>

namespace parlevo::ports {

std::unique_ptr<DesktopShortcuts> makeDesktopShortcuts()
{
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return std::make_unique<linux_glib::GSettingsShortcuts>(desktop ? desktop : "");
}

} // namespace parlevo::ports

namespace parlevo::linux_glib {
namespace {

constexpr const char* kMediaKeysSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kEntrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kEntriesKey = "custom-keybindings";
constexpr std::string_view kEntriesFolder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
// Where Parlevo's own entries are, below kEntriesFolder.
constexpr std::string_view kOwnPrefix = "parlevo-";

struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;

struct StrvFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};
using StrvPtr = std::unique_ptr<gchar*, StrvFree>;

SchemaPtr lookUp(const char* id)
{
    // Without the schema installed, g_settings_new would end the process.
    auto* source = g_settings_schema_source_get_default();
    return SchemaPtr(source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr);
}

bool isGnome(std::string_view currentDesktop)
{
    while (!currentDesktop.empty()) {
        const auto colon = currentDesktop.find(':');
        if (currentDesktop.substr(0, colon) == "GNOME")
            return true;
        if (colon == std::string_view::npos)
            break;
        currentDesktop.remove_prefix(colon + 1);
    }
    return false;
}

// An id in a path element: letters, digits and '-' as they are, anything else as _XX.
std::string pathElementOf(std::string_view id)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : id) {
        if (std::isalnum(c) || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '_';
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    return out;
}

std::optional<std::string> idOfPathElement(std::string_view element)
{
    std::string id;
    for (std::size_t i = 0; i < element.size(); ++i) {
        if (element[i] != '_') {
            id += element[i];
            continue;
        }
        if (i + 2 >= element.size() || !std::isxdigit(static_cast<unsigned char>(element[i + 1]))
            || !std::isxdigit(static_cast<unsigned char>(element[i + 2])))
            return std::nullopt;
        id += static_cast<char>(std::stoi(std::string(element.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return id;
}

std::string pathOf(std::string_view id)
{
    return std::string(kEntriesFolder) + std::string(kOwnPrefix) + pathElementOf(id) + "/";
}

// The id of Parlevo's entry at `path`; nothing for another's.
std::optional<std::string> ownIdOf(std::string_view path)
{
    if (!path.starts_with(kEntriesFolder))
        return std::nullopt;
    path.remove_prefix(kEntriesFolder.size());
    if (!path.starts_with(kOwnPrefix) || !path.ends_with('/'))
        return std::nullopt;
    path.remove_prefix(kOwnPrefix.size());
    path.remove_suffix(1);
    if (path.empty() || path.find('/') != std::string_view::npos)
        return std::nullopt;
    return idOfPathElement(path);
}

std::string lower(std::string_view text)
{
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// As the desktop splits a command (g_shell_parse_argv): quoted only where it must be.
std::string shellWord(const std::string& word)
{
    const bool plain = !word.empty() && std::ranges::all_of(word, [](unsigned char c) {
        return std::isalnum(c) || std::string_view("/._-+=:,@%").find(static_cast<char>(c)) != std::string_view::npos;
    });
    if (plain)
        return word;
    GCharPtr quoted(g_shell_quote(word.c_str()));
    return quoted.get();
}

std::string text(GSettings* settings, const char* key)
{
    GCharPtr value(g_settings_get_string(settings, key));
    return value ? std::string(value.get()) : std::string();
}

std::vector<std::string> entryPaths(GSettings* mediaKeys)
{
    StrvPtr paths(g_settings_get_strv(mediaKeys, kEntriesKey));
    std::vector<std::string> out;
    for (auto** path = paths.get(); path && *path; ++path)
        out.emplace_back(*path);
    return out;
}

Result<void> setEntryPaths(GSettings* mediaKeys, const std::vector<std::string>& paths)
{
    std::vector<const gchar*> strings;
    for (const auto& path : paths)
        strings.push_back(path.c_str());
    strings.push_back(nullptr);
    if (!g_settings_set_strv(mediaKeys, kEntriesKey, strings.data()))
        return fail("GNOME's shortcut settings cannot be changed (they are locked).");
    return {};
}

} // namespace

std::string acceleratorOfBinding(std::string_view binding)
{
    // Each modifier GNOME may write, as the key grabber names it, in the grabber's order.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kOrder = {{
        {"control", "<Control>"},
        {"shift", "<Shift>"},
        {"alt", "<Alt>"},
        {"super", "<Super>"},
        {"mod5", "<Mod5>"},
    }};
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kAliases = {{
        {"control", "control"},
        {"ctrl", "control"},
        {"ctl", "control"},
        {"primary", "control"},
        {"shift", "shift"},
        {"alt", "alt"},
        {"mod1", "alt"},
        {"super", "super"},
        {"mod4", "super"},
    }};
    std::vector<std::string_view> held;
    while (binding.starts_with('<')) {
        const auto close = binding.find('>');
        if (close == std::string_view::npos)
            return {};
        const auto name = lower(binding.substr(1, close - 1));
        const auto alias = std::ranges::find(kAliases, name, [](const auto& pair) { return pair.first; });
        if (name == "mod5")
            held.push_back("mod5");
        else if (alias != kAliases.end())
            held.push_back(alias->second);
        else
            return {};
        binding.remove_prefix(close + 1);
    }
    if (binding.empty())
        return {};
    const guint keyval = gdk_keyval_from_name(std::string(binding).c_str());
    if (keyval == GDK_KEY_VoidSymbol || keyval == 0)
        return {};
    const char* key = gdk_keyval_name(gdk_keyval_to_upper(keyval));
    if (!key)
        return {};
    std::string out;
    for (const auto& [name, written] : kOrder)
        if (std::ranges::find(held, name) != held.end())
            out += written;
    return out + key;
}

std::string bindingOfAccelerator(std::string_view accelerator)
{
    const auto lastClose = accelerator.rfind('>');
    const auto keyStart = lastClose == std::string_view::npos ? 0 : lastClose + 1;
    std::string out(accelerator);
    // A letter as GNOME's settings write it; "G" would also need the Shift it names.
    if (out.size() == keyStart + 1)
        out.back() = static_cast<char>(std::tolower(static_cast<unsigned char>(out.back())));
    return out;
}

GSettingsShortcuts::GSettingsShortcuts(std::string_view currentDesktop)
{
    if (!isGnome(currentDesktop)) {
        unavailable_ = "This desktop is not GNOME.";
        return;
    }
    const auto mediaKeys = lookUp(kMediaKeysSchema);
    auto entry = lookUp(kEntrySchema);
    if (!mediaKeys || !entry || !g_settings_schema_has_key(mediaKeys.get(), kEntriesKey)) {
        unavailable_ = "GNOME's keyboard shortcut settings (gnome-settings-daemon) are not installed.";
        return;
    }
    mediaKeys_ = adopt(g_settings_new_full(mediaKeys.get(), nullptr, nullptr));
    entrySchema_ = entry.release();
}

GSettingsShortcuts::~GSettingsShortcuts()
{
    if (entrySchema_)
        g_settings_schema_unref(entrySchema_);
}

std::optional<std::string> GSettingsShortcuts::unavailable() const
{
    return unavailable_;
}

Result<std::vector<ports::DesktopShortcutEntry>> GSettingsShortcuts::list() const
{
    if (unavailable_)
        return fail(*unavailable_);
    std::vector<ports::DesktopShortcutEntry> entries;
    for (const auto& path : entryPaths(mediaKeys_.get())) {
        // GSettings refuses such a path (it would end the process): the desktop runs nothing there either.
        if (!path.starts_with('/') || !path.ends_with('/') || path.find("//") != std::string::npos)
            continue;
        const auto settings = adopt(g_settings_new_full(entrySchema_, nullptr, path.c_str()));
        entries.push_back({
            .parlevoId = ownIdOf(path),
            .name = text(settings.get(), "name"),
            .command = text(settings.get(), "command"),
            .accelerator = acceleratorOfBinding(text(settings.get(), "binding")),
        });
    }
    return entries;
}

Result<void> GSettingsShortcuts::install(const ports::DesktopShortcut& shortcut)
{
    if (unavailable_)
        return fail(*unavailable_);
    const auto path = pathOf(shortcut.id);
    const auto settings = adopt(g_settings_new_full(entrySchema_, nullptr, path.c_str()));
    // The entry is whole before the desktop finds it in the list.
    const bool written = g_settings_set_string(settings.get(), "name", shortcut.name.c_str())
        && g_settings_set_string(settings.get(), "command", commandFor(shortcut.arguments).c_str())
        && g_settings_set_string(settings.get(), "binding", bindingOfAccelerator(shortcut.accelerator).c_str());
    if (!written)
        return fail("GNOME's shortcut settings cannot be changed (they are locked).");
    auto paths = entryPaths(mediaKeys_.get());
    if (std::ranges::find(paths, path) == paths.end()) {
        paths.push_back(path);
        if (auto listed = setEntryPaths(mediaKeys_.get(), paths); !listed)
            return listed;
    }
    g_settings_sync();
    return {};
}

Result<void> GSettingsShortcuts::remove(const std::string& id)
{
    if (unavailable_)
        return fail(*unavailable_);
    const auto path = pathOf(id);
    auto paths = entryPaths(mediaKeys_.get());
    if (std::erase(paths, path) > 0) {
        if (auto listed = setEntryPaths(mediaKeys_.get(), paths); !listed)
            return listed;
    }
    // Out of the list first, so the desktop never runs a half-cleared entry.
    const auto settings = adopt(g_settings_new_full(entrySchema_, nullptr, path.c_str()));
    for (const char* key : {"name", "command", "binding"})
        g_settings_reset(settings.get(), key);
    g_settings_sync();
    return {};
}

std::string GSettingsShortcuts::commandFor(const std::vector<std::string>& arguments) const
{
    GCharPtr link(g_file_read_link("/proc/self/exe", nullptr));
    std::string program = link ? link.get() : "parlevo";
    // A program replaced while it runs (an update) is still found at its path.
    constexpr std::string_view kDeleted = " (deleted)";
    if (program.ends_with(kDeleted))
        program.resize(program.size() - kDeleted.size());
    std::string command = shellWord(program);
    for (const auto& argument : arguments)
        command += " " + shellWord(argument);
    return command;
}

} // namespace parlevo::linux_glib
