#pragma once

#include <string>

#include "ports/background.hpp"

namespace parlevo::linux_glib {

// $XDG_CONFIG_HOME/autostart/<application id>.desktop, starting this very
// program with --background.
class XdgAutostart final : public ports::Autostart {
public:
    explicit XdgAutostart(std::string configHome);
    bool enabled() override;
    Result<void> set(bool on) override;

private:
    std::string path_;
};

// org.freedesktop.Notifications on the session bus, sent without waiting.
class DesktopNotifier final : public ports::Notifier {
public:
    void notify(const std::string& title, const std::string& body) override;
};

} // namespace parlevo::linux_glib
