#include "bridge/permissions.hpp"

#include "bridge/protocol.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace parlevo::bridge {
namespace {

constexpr std::array<std::string_view, 2> kLabels = {protocol::kMainLabel, protocol::kFloatingLabel};

// Grouped as the permission set is described to users; anything absent is refused,
// e.g. clipboard.clear, clipboard.readImage, window.minimize, window.setSize,
// shortcut.unregisterAll, process.spawn.
constexpr std::array kOperations = std::to_array<std::string_view>({
    // application
    "app.name", "app.version", "app.identifier", "app.shellVersion", "app.bundleType", "app.captureRoute",
    "app.listen", "app.unlisten",
    // events
    "event.emit", "event.emitTo", "event.listen", "event.unlisten",
    // clipboard
    "clipboard.readText", "clipboard.writeText",
    // system-wide shortcuts
    "shortcut.register", "shortcut.unregister", "shortcut.isRegistered",
    // links
    "opener.openUrl",
    // windows, changes
    "window.create", "window.prepare", "webview.createWindow", "window.show", "window.hide", "window.close",
    "window.focus", "window.center", "window.unminimize", "window.setAlwaysOnTop",
    "window.setDecorations", "window.setResizable", "window.setSkipTaskbar",
    "window.toggleMaximize",
    // windows, queries
    "window.list", "window.scaleFactor", "window.innerPosition", "window.outerPosition",
    "window.innerSize", "window.outerSize", "window.isFullscreen", "window.isMinimized",
    "window.isMaximized", "window.isFocused", "window.isDecorated", "window.isResizable",
    "window.isMaximizable", "window.isMinimizable", "window.isClosable", "window.isVisible",
    "window.isEnabled", "window.isAlwaysOnTop", "window.title", "window.theme",
    "window.currentMonitor", "window.primaryMonitor", "window.availableMonitors",
    "window.monitorFromPoint", "window.cursorPosition",
    // web views
    "webview.list", "webview.position", "webview.size", "webview.close",
    "webview.toggleDevtools",
    // images
    "image.fromRgba", "image.fromBytes", "image.fromPath", "image.rgba", "image.size",
    // menus
    "menu.new", "menu.default", "menu.items", "menu.get", "menu.append", "menu.prepend",
    "menu.insert", "menu.remove", "menu.removeAt", "menu.text", "menu.setText",
    "menu.isEnabled", "menu.setEnabled", "menu.isChecked", "menu.setChecked",
    "menu.setAccelerator", "menu.setIcon", "menu.popup", "menu.setAsAppMenu",
    "menu.setAsWindowMenu", "menu.setAsWindowsMenu", "menu.setAsHelpMenu",
    // tray icons
    "tray.new", "tray.getById", "tray.removeById", "tray.setIcon", "tray.setIconAsTemplate",
    "tray.setMenu", "tray.setTooltip", "tray.setTitle", "tray.setVisible",
    "tray.setShowMenuOnLeftClick", "tray.setTempDirPath",
    // paths
    "path.resolveDirectory", "path.resolve", "path.normalize", "path.join", "path.dirname",
    "path.extname", "path.basename", "path.isAbsolute",
    // resources
    "resources.close",
    // credential store and provider requests
    "keyring.get", "keyring.set", "keyring.delete",
    "http.request", "http.cancel", "endpoint.get", "endpoint.approve", "endpoint.confirm",
    // the application in the background and at login
    "background.get", "background.set",
});

// What a page in another window must not do to the main window's work.
constexpr std::array kMainWindowOperations = std::to_array<std::string_view>({
    // every shortcut and the host's own presses stop while the settings record one
    protocol::kShortcutSetPaused,
});

constexpr PermissionSet kWindowPermissions{kLabels, kOperations, kMainWindowOperations};

} // namespace

bool PermissionSet::allows(std::string_view windowLabel, std::string_view operation) const
{
    if (windowLabel == protocol::kMainLabel && std::ranges::find(mainWindowOperations, operation) != mainWindowOperations.end())
        return true;
    return std::ranges::find(windowLabels, windowLabel) != windowLabels.end()
        && std::ranges::find(operations, operation) != operations.end();
}

const PermissionSet& windowPermissions()
{
    return kWindowPermissions;
}

} // namespace parlevo::bridge
