#include "linux/x11/activation.hpp"

#include <gdk/gdkx.h>

namespace parlevo::x11 {

void presentAsPager(GtkWindow* window)
{
    gtk_widget_show(GTK_WIDGET(window));
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdkWindow || !GDK_IS_X11_WINDOW(gdkWindow)) {
        gtk_window_present(window);
        return;
    }
    // Asking as a pager (source 2) is honoured even while another application
    // is active; a plain present() is often refused by focus-stealing rules.
    const guint32 now = gdk_x11_get_server_time(gdkWindow);
    gdk_x11_window_move_to_current_desktop(gdkWindow);
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdkWindow));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = GDK_WINDOW_XID(gdkWindow);
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = now;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    gtk_window_present_with_time(window, now);
}

} // namespace parlevo::x11
