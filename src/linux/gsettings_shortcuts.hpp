#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <gio/gio.h>

#include "linux/gobject_ptr.hpp"
#include "ports/desktop_shortcuts.hpp"

namespace parlevo::linux_glib {

// GNOME's custom keyboard shortcuts, which gsd-media-keys runs: the list of
// entry paths in org.gnome.settings-daemon.plugins.media-keys
// `custom-keybindings`, and at each path the relocatable custom-keybinding
// schema's name, command and binding. Parlevo's entries live at paths of its
// own (…/custom-keybindings/parlevo-ID/); nothing else is written.
class GSettingsShortcuts final : public ports::DesktopShortcuts {
public:
    // `currentDesktop` as XDG_CURRENT_DESKTOP says it ("ubuntu:GNOME").
    explicit GSettingsShortcuts(std::string_view currentDesktop);
    ~GSettingsShortcuts() override;
    GSettingsShortcuts(const GSettingsShortcuts&) = delete;
    GSettingsShortcuts& operator=(const GSettingsShortcuts&) = delete;

    std::optional<std::string> unavailable() const override;
    Result<std::vector<ports::DesktopShortcutEntry>> list() const override;
    Result<void> install(const ports::DesktopShortcut& shortcut) override;
    Result<void> remove(const std::string& id) override;
    std::string commandFor(const std::vector<std::string>& arguments) const override;

private:
    std::optional<std::string> unavailable_;
    GObjectPtr<GSettings> mediaKeys_;
    GSettingsSchema* entrySchema_ = nullptr;
};

// A GNOME binding ("<Primary><Shift>g") as the key grabber names it
// ("<Control><Shift>G"); empty when it names no key ("", "disabled") or a
// modifier Parlevo does not know.
std::string acceleratorOfBinding(std::string_view binding);
// The other way: what GNOME's own settings write ("<Control><Shift>g").
std::string bindingOfAccelerator(std::string_view accelerator);

} // namespace parlevo::linux_glib
