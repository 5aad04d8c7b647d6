#pragma once

#include <functional>

namespace parlevo::ports {

// What the entries of the status icon's menu do.
struct StatusMenu {
    std::function<void()> open;     // bring the main window forward
    std::function<void()> settings; // the main window with its settings open
    std::function<void()> quit;     // end the application as Ctrl+Q does
};

// Parlevo's icon with its menu in the desktop's status area (the panel's tray).
class StatusIcon {
public:
    virtual ~StatusIcon() = default;
    // From now on the icon is there wherever the desktop shows one, also when
    // the desktop's status area starts later; where there is none, nothing is
    // shown and nothing is said.
    virtual void show(StatusMenu menu) = 0;
};

} // namespace parlevo::ports
