#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/registry.hpp"
#include "ports/capture_route.hpp"
#include "ports/desktop_shortcuts.hpp"
#include "services/settings_record.hpp"

namespace parlevo::services {

struct DesktopShortcutsParts {
    // None: this system has no desktop shortcuts Parlevo could write.
    ports::DesktopShortcuts* desktop = nullptr;
    std::function<SettingsRecord()> settings;
    std::function<ports::CaptureRoute()> route;
};

// Parlevo's entries among the desktop's own command shortcuts, for sessions
// where nothing else can hold its keys (a Wayland desktop without the
// shortcuts portal): `parlevo --capture`, `parlevo --show`, and
// `parlevo --capture --action ID` for each action's own shortcut. Written only
// at the user's word; once they are, they follow the settings. Main thread.
class DesktopShortcutSetup {
public:
    explicit DesktopShortcutSetup(DesktopShortcutsParts parts);

    nlohmann::json state() const;
    Result<nlohmann::json> install();
    Result<nlohmann::json> remove();
    // An action's shortcut set, moved or cleared: Parlevo's entries follow, if the user set them up.
    void settingsChanged();
    // Whether the desktop runs this Parlevo on `shortcut` (the views' syntax) through an entry Parlevo wrote.
    bool holds(const std::string& shortcut) const;
    // `changed` runs after every change of Parlevo's entries.
    void onChanged(std::function<void()> changed);

private:
    // Why the setup is not offered in this session; nothing when it is.
    std::optional<std::string> notOffered() const;
    std::vector<ports::DesktopShortcut> wanted() const;
    // Every wanted entry that no other holds the key of written; Parlevo's unwanted ones gone.
    Result<void> apply();
    void changed();

    DesktopShortcutsParts parts_;
    std::vector<std::function<void()>> listeners_;
};

// The setup and its operations, desktopShortcuts.list, .install and .remove,
// each answering the state(): {available, reason?, capture, showAssistant,
// actions: {id: …}}, each {shortcut, state: "installed" | "missing" |
// "conflict", conflict?: the other entry's name}. It lasts as long as the registry.
std::shared_ptr<DesktopShortcutSetup> addDesktopShortcutOperations(bridge::Registry& registry, DesktopShortcutsParts parts);

} // namespace parlevo::services
