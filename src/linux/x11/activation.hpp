#pragma once

#include <gtk/gtk.h>

namespace parlevo::x11 {

// Shows `window`, raises it and gives it the keyboard focus even while another
// application is active, as a pager would ask the window manager.
void presentAsPager(GtkWindow* window);

} // namespace parlevo::x11
