#pragma once

#include <gtk/gtk.h>

namespace parlevo::linux_gtk {

// Parlevo's window that has the focus now, for a dialog to sit over; null when none has.
inline GtkWindow* activeWindow()
{
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* active = nullptr;
    for (GList* item = toplevels; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (gtk_window_is_active(window) && gtk_widget_get_visible(GTK_WIDGET(window)))
            active = window;
    }
    g_list_free(toplevels);
    return active;
}

} // namespace parlevo::linux_gtk
