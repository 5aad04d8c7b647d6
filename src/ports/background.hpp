#pragma once

#include <string>

#include "bridge/result.hpp"

namespace parlevo::ports {

// The desktop's list of what starts at login, as far as this application goes.
class Autostart {
public:
    virtual ~Autostart() = default;
    virtual bool enabled() = 0;
    // Starts it hidden in the background at the next login, or no longer.
    virtual Result<void> set(bool on) = 0;
};

// A short message from the application outside its windows (a desktop
// notification); nothing when the desktop shows none.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notify(const std::string& title, const std::string& body) = 0;
};

} // namespace parlevo::ports
