#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/result.hpp"

namespace parlevo::ports {

// A shortcut of the desktop's own that runs Parlevo with `arguments`. `id` is
// Parlevo's name for the entry ("capture"): the desktop keeps it where only
// Parlevo writes.
struct DesktopShortcut {
    std::string id;
    std::string name; // as the desktop's shortcut settings show it
    std::vector<std::string> arguments;
    std::string accelerator; // as the key grabber names it: "<Control><Shift>G"
    bool operator==(const DesktopShortcut&) const = default;
};

// One of the desktop's command shortcuts, Parlevo's or another's.
struct DesktopShortcutEntry {
    std::optional<std::string> parlevoId; // set on the entries Parlevo wrote
    std::string name;
    std::string command;
    // As the key grabber names it; empty when it names no key Parlevo can say.
    std::string accelerator;
    bool operator==(const DesktopShortcutEntry&) const = default;
};

// The desktop's own keyboard shortcuts that run a command, where a Wayland
// desktop lets no application hold a key: Parlevo adds its entries at the
// user's word and takes them away again, never touching another's. Main thread.
class DesktopShortcuts {
public:
    virtual ~DesktopShortcuts() = default;
    // Why this desktop keeps no command shortcuts Parlevo can write (another
    // desktop, or its settings are not installed); nothing when it does.
    virtual std::optional<std::string> unavailable() const = 0;
    // Every command shortcut the desktop has now.
    virtual Result<std::vector<DesktopShortcutEntry>> list() const = 0;
    // Adds Parlevo's entry `shortcut.id`, or rewrites the one Parlevo wrote.
    virtual Result<void> install(const DesktopShortcut& shortcut) = 0;
    // Takes Parlevo's entry `id` away; none is no failure.
    virtual Result<void> remove(const std::string& id) = 0;
    // The command an entry with `arguments` runs: this very program, quoted for the desktop.
    virtual std::string commandFor(const std::vector<std::string>& arguments) const = 0;
};

// The session desktop's, or one that is always unavailable where there is none.
std::unique_ptr<DesktopShortcuts> makeDesktopShortcuts();

} // namespace parlevo::ports
