#pragma once

#include <memory>

#include "ports/application.hpp"

namespace parlevo::linux_gtk {

// GTK 3 with WebKitGTK on X11: one web context with one persistent data
// manager, so every window shares the view's storage.
std::unique_ptr<ports::ApplicationBuilder> makeGtkApplicationBuilder();

} // namespace parlevo::linux_gtk
