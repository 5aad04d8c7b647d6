#include "linux/wayland/resident_connection.hpp"

#include <glib-unix.h>

namespace parlevo::wayland {

std::unique_ptr<ResidentConnection> ResidentConnection::open()
{
    auto display = connectToCompositor();
    if (!display)
        return nullptr;
    return std::unique_ptr<ResidentConnection>(new ResidentConnection(std::move(display)));
}

ResidentConnection::ResidentConnection(DisplayPtr display)
    : display_(std::move(display))
    , globals_(std::make_unique<Globals>(display_.get()))
    , seat_(globals_->bind<wl_seat>(wl_seat_interface, 1), wl_seat_destroy)
{
    source_ = g_unix_fd_add(wl_display_get_fd(display_.get()), static_cast<GIOCondition>(G_IO_IN | G_IO_ERR | G_IO_HUP),
        &ResidentConnection::onReadable, this);
}

ResidentConnection::~ResidentConnection()
{
    if (source_)
        g_source_remove(source_);
    seat_.reset();
    globals_.reset();
    wl_display_flush(display_.get());
}

gboolean ResidentConnection::onReadable(gint, GIOCondition condition, gpointer data)
{
    auto& connection = *static_cast<ResidentConnection*>(data);
    wl_display* display = connection.display_.get();
    if ((condition & (G_IO_ERR | G_IO_HUP)) || wl_display_dispatch(display) < 0) {
        // The compositor is gone: what was seen stays, nothing new comes.
        connection.source_ = 0;
        return G_SOURCE_REMOVE;
    }
    // What the handlers asked goes out now, not at the next event.
    wl_display_flush(display);
    return G_SOURCE_CONTINUE;
}

} // namespace parlevo::wayland
