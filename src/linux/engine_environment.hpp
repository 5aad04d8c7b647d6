#pragma once

#include <gio/gio.h>

#include "linux/gobject_ptr.hpp"

namespace parlevo::linux_glib {

// Sets the web engine's settings for Parlevo's views, read from the
// environment by the engine's processes as they start; a value the user set
// wins. Call once, before the first view.
void tuneWebEngine();

// For an application Parlevo starts: the environment the user started Parlevo
// with, without the tunings meant for Parlevo's own views.
linux_glib::GObjectPtr<GAppLaunchContext> untunedLaunchContext();

} // namespace parlevo::linux_glib
