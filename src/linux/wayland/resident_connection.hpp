#pragma once

#include <memory>

#include <glib.h>

#include "linux/wayland/client.hpp"

namespace parlevo::wayland {

// A connection to the compositor for the whole life of the application, its
// events dispatched from the main loop of the thread that opened it. What is
// made on it must go before it.
class ResidentConnection {
public:
    // Null when the compositor cannot be reached.
    static std::unique_ptr<ResidentConnection> open();
    ~ResidentConnection();
    ResidentConnection(const ResidentConnection&) = delete;
    ResidentConnection& operator=(const ResidentConnection&) = delete;

    wl_display* display() const { return display_.get(); }
    const Globals& globals() const { return *globals_; }
    wl_seat* seat() const { return seat_.get(); }

private:
    explicit ResidentConnection(DisplayPtr display);
    static gboolean onReadable(gint fd, GIOCondition condition, gpointer data);

    DisplayPtr display_;
    std::unique_ptr<Globals> globals_;
    Proxy<wl_seat> seat_;
    guint source_ = 0;
};

} // namespace parlevo::wayland
