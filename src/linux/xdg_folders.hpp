#pragma once

#include <string>

namespace parlevo::linux_glib {

// Parlevo's own folders under the XDG base directories: the pages' storage
// and the ledger (data), the web engine's cache, the settings (config).
std::string dataFolder();
std::string cacheFolder();
std::string configFolder();
// The folder that holds configFolder(), where autostart entries go.
std::string configHome();

// The settings, the usage ledger and what the web engine keeps are the user's
// alone, also where an earlier version left them readable to all; the web
// engine's processes, started later, write theirs private too.
void keepDataPrivate();

} // namespace parlevo::linux_glib
