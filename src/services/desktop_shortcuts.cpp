#include "services/desktop_shortcuts.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "bridge/operation_table.hpp"
#include "bridge/protocol.hpp"
#include "context/identity.hpp"
#include "services/accelerator.hpp"
#include "services/actions.hpp"

namespace parlevo::services {
namespace {

using nlohmann::json;

constexpr std::string_view kCaptureId = "capture";
constexpr std::string_view kShowAssistantId = "show-assistant";
constexpr std::string_view kActionIdPrefix = "action-";

// One shortcut Parlevo wants the desktop to run it on, in the views' syntax too.
struct Wanted {
    std::string shortcut;
    ports::DesktopShortcut entry;
};

std::string entryName(std::string_view does)
{
    return std::string(context::kProductName) + ": " + std::string(does);
}

// A built-in action is named by its prompt ("Fix grammar and spelling."), without the stop.
std::string actionName(const std::string& id, const SettingsRecord& settings)
{
    for (const auto& option : settings.customOptions)
        if (option.id == id)
            return option.label;
    for (const auto& action : kBuiltInActions) {
        if (action.id == id) {
            std::string_view prompt = action.prompt;
            if (prompt.ends_with('.'))
                prompt.remove_suffix(1);
            return std::string(prompt);
        }
    }
    return id;
}

std::optional<Wanted> wantedFor(std::string shortcut, std::string id, std::string name, std::vector<std::string> arguments)
{
    auto accelerator = toGtkAccelerator(shortcut);
    if (!accelerator)
        return std::nullopt;
    return Wanted{std::move(shortcut),
        {.id = std::move(id), .name = std::move(name), .arguments = std::move(arguments), .accelerator = *accelerator}};
}

enum class EntryState { installed, missing, conflict };

struct Found {
    EntryState state = EntryState::missing;
    std::string conflict; // the other entry's name
};

Found find(const ports::DesktopShortcut& wanted, const std::vector<ports::DesktopShortcutEntry>& entries,
    const ports::DesktopShortcuts& desktop)
{
    for (const auto& entry : entries) {
        if (!entry.parlevoId && entry.accelerator == wanted.accelerator)
            return {EntryState::conflict, entry.name.empty() ? entry.command : entry.name};
    }
    const auto command = desktop.commandFor(wanted.arguments);
    const bool installed = std::ranges::any_of(entries, [&](const auto& entry) {
        return entry.parlevoId == wanted.id && entry.accelerator == wanted.accelerator && entry.command == command;
    });
    return {installed ? EntryState::installed : EntryState::missing, {}};
}

const char* stateName(EntryState state)
{
    switch (state) {
    case EntryState::installed:
        return "installed";
    case EntryState::conflict:
        return "conflict";
    case EntryState::missing:
        break;
    }
    return "missing";
}

std::vector<Wanted> wantedShortcuts(const SettingsRecord& settings)
{
    std::vector<Wanted> out;
    const auto add = [&out](std::optional<Wanted> wanted) {
        if (wanted)
            out.push_back(std::move(*wanted));
    };
    add(wantedFor(std::string(protocol::kCaptureShortcut), std::string(kCaptureId), entryName("enhance the selected text"),
        {"--capture"}));
    add(wantedFor(std::string(protocol::kShowAssistantShortcut), std::string(kShowAssistantId),
        entryName("show the floating window"), {"--show"}));
    for (const auto& [id, shortcut] : settings.actionShortcuts) {
        if (!actionPrompt(id, settings.customOptions))
            continue;
        add(wantedFor(shortcut, std::string(kActionIdPrefix) + id, entryName(actionName(id, settings)),
            {"--capture", "--action", id}));
    }
    return out;
}

} // namespace

DesktopShortcutSetup::DesktopShortcutSetup(DesktopShortcutsParts parts)
    : parts_(std::move(parts))
{
}

std::optional<std::string> DesktopShortcutSetup::notOffered() const
{
    switch (parts_.route()) {
    case ports::CaptureRoute::x11:
        return "Parlevo holds its shortcuts itself in this session.";
    case ports::CaptureRoute::waylandPortal:
        return "The desktop's shortcuts portal holds Parlevo's shortcuts.";
    case ports::CaptureRoute::waylandDataControl:
    case ports::CaptureRoute::waylandCustomShortcut:
        break;
    }
    if (!parts_.desktop)
        return "This desktop has no shortcuts Parlevo can set up.";
    return parts_.desktop->unavailable();
}

json DesktopShortcutSetup::state() const
{
    const auto settings = parts_.settings();
    std::vector<ports::DesktopShortcutEntry> entries;
    if (parts_.desktop && !parts_.desktop->unavailable()) {
        if (auto listed = parts_.desktop->list())
            entries = std::move(listed).value();
    }
    const auto describe = [&](const Wanted& wanted) {
        json out = {{"shortcut", wanted.shortcut}};
        const auto found = parts_.desktop ? find(wanted.entry, entries, *parts_.desktop) : Found{};
        out["state"] = stateName(found.state);
        if (found.state == EntryState::conflict)
            out["conflict"] = found.conflict;
        return out;
    };
    json out = {{"available", true}, {"actions", json::object()}};
    if (auto reason = notOffered()) {
        out["available"] = false;
        out["reason"] = std::move(*reason);
    }
    for (const auto& wanted : wantedShortcuts(settings)) {
        const auto& id = wanted.entry.id;
        if (id == kCaptureId)
            out["capture"] = describe(wanted);
        else if (id == kShowAssistantId)
            out["showAssistant"] = describe(wanted);
        else
            out["actions"][id.substr(kActionIdPrefix.size())] = describe(wanted);
    }
    return out;
}

Result<void> DesktopShortcutSetup::apply()
{
    auto listed = parts_.desktop->list();
    if (!listed)
        return fail(listed.error().message);
    const auto& entries = *listed;
    const auto wanted = wantedShortcuts(parts_.settings());
    for (const auto& [shortcut, entry] : wanted) {
        const auto found = find(entry, entries, *parts_.desktop);
        // A key another entry holds is the user's: never taken from it.
        if (found.state != EntryState::missing)
            continue;
        if (auto installed = parts_.desktop->install(entry); !installed)
            return installed;
    }
    for (const auto& entry : entries) {
        if (!entry.parlevoId)
            continue;
        const bool stillWanted = std::ranges::any_of(wanted, [&](const auto& each) { return each.entry.id == *entry.parlevoId; });
        if (stillWanted)
            continue;
        if (auto removed = parts_.desktop->remove(*entry.parlevoId); !removed)
            return removed;
    }
    return {};
}

Result<json> DesktopShortcutSetup::install()
{
    if (auto reason = notOffered())
        return fail(std::move(*reason));
    auto applied = apply();
    changed();
    if (!applied)
        return fail(applied.error().message);
    return state();
}

Result<json> DesktopShortcutSetup::remove()
{
    // Taken away also where the setup is not offered now: they were written in another session.
    if (!parts_.desktop)
        return state();
    if (auto reason = parts_.desktop->unavailable())
        return fail(std::move(*reason));
    auto listed = parts_.desktop->list();
    if (!listed)
        return fail(listed.error().message);
    Result<void> removed;
    for (const auto& entry : *listed) {
        if (entry.parlevoId && removed)
            removed = parts_.desktop->remove(*entry.parlevoId);
    }
    changed();
    if (!removed)
        return fail(removed.error().message);
    return state();
}

void DesktopShortcutSetup::settingsChanged()
{
    if (notOffered())
        return;
    auto listed = parts_.desktop->list();
    // Only once the user set them up: none are added unasked.
    if (!listed || std::ranges::none_of(*listed, [](const auto& entry) { return entry.parlevoId.has_value(); }))
        return;
    if (auto applied = apply(); !applied)
        std::fprintf(stderr, "Parlevo: the desktop's shortcuts were not brought in step: %s\n", applied.error().message.c_str());
    changed();
}

bool DesktopShortcutSetup::holds(const std::string& shortcut) const
{
    if (!parts_.desktop || parts_.desktop->unavailable())
        return false;
    const auto listed = parts_.desktop->list();
    if (!listed)
        return false;
    const auto wanted = wantedShortcuts(parts_.settings());
    return std::ranges::any_of(wanted, [&](const Wanted& each) {
        return each.shortcut == shortcut && find(each.entry, *listed, *parts_.desktop).state == EntryState::installed;
    });
}

void DesktopShortcutSetup::onChanged(std::function<void()> changed)
{
    listeners_.push_back(std::move(changed));
}

void DesktopShortcutSetup::changed()
{
    const auto listeners = listeners_;
    for (const auto& listener : listeners)
        listener();
}

std::shared_ptr<DesktopShortcutSetup> addDesktopShortcutOperations(bridge::Registry& registry, DesktopShortcutsParts parts)
{
    auto setup = std::make_shared<DesktopShortcutSetup>(std::move(parts));
    // The registry keeps the setup for as long as views may call it.
    registry.addOperation(std::string(bridge::operations::kDesktopShortcutsList),
        [setup](const bridge::Caller&, const json&, bridge::ReplyPtr reply) { reply->succeed(setup->state()); });
    registry.addOperation(std::string(bridge::operations::kDesktopShortcutsInstall),
        [setup](const bridge::Caller&, const json&, bridge::ReplyPtr reply) { bridge::answer(*reply, setup->install()); });
    registry.addOperation(std::string(bridge::operations::kDesktopShortcutsRemove),
        [setup](const bridge::Caller&, const json&, bridge::ReplyPtr reply) { bridge::answer(*reply, setup->remove()); });
    return setup;
}

} // namespace parlevo::services
