#include "linux/x11/display.hpp"

#include <poll.h>

#include <cerrno>

// The resource id mask of the connection set-up lives in the Display record
// that extension libraries see; it is the same for every client of a server.
#include <X11/Xlibint.h>

namespace parlevo::x11 {

XID clientPart(Display* display, XID resource)
{
    return resource & ~display->resource_mask;
}

bool waitReadable(Display* display, std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    for (;;) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        const int ready = poll(&descriptor, 1, static_cast<int>(left.count()) + 1);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

} // namespace parlevo::x11
