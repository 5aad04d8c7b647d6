#pragma once

#include "bridge/registry.hpp"
#include "ports/background.hpp"
#include "ports/host_config.hpp"
#include "services/windows.hpp"

namespace parlevo::services {

// Whether closing the main window leaves Parlevo running with its shortcuts
// (on unless the user turned it off), and whether it starts at login. Starting
// at login starts it hidden in the background, so it is on only while
// keepRunning(): turning that off turns it off as well.
class Background {
public:
    Background(ports::HostConfig& config, ports::Autostart& autostart, ports::Notifier& notifier);
    bool keepRunning() const { return keepRunning_; }
    Result<void> setKeepRunning(bool on);
    bool startAtLogin() { return keepRunning_ && autostart_.enabled(); }
    // Refused while Parlevo does not keep running in the background.
    Result<void> setStartAtLogin(bool on);
    // The main window was closed to the background: the first time ever, the
    // user hears how to get it back.
    void closedToBackground();

private:
    ports::HostConfig& config_;
    ports::Autostart& autostart_;
    ports::Notifier& notifier_;
    bool keepRunning_ = true;
};

// Keeps Parlevo running in the background when the user closes the main
// window, while keepRunning(): the window and its page go, and are built anew
// when it is opened again. Closed while it is off, Parlevo ends with its last window.
void keepMainWindowInBackground(WindowRegistry& windows, Background& background);

// background.get → {keepRunning, startAtLogin}; background.set with either.
void addBackgroundOperations(bridge::Registry& registry, Background& background);

} // namespace parlevo::services
