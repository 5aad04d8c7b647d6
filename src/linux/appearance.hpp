#pragma once

namespace parlevo::linux_glib {

// Whether the desktop asks for dark application themes now: the portal's
// appearance setting, else GNOME's.
bool desktopPrefersDark();

} // namespace parlevo::linux_glib
