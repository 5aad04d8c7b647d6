#include "linux/x11/window_focus.hpp"

#include <algorithm>
#include <chrono>

#include <X11/Xutil.h>

#include "linux/x11/display.hpp"
#include "linux/x11/primary.hpp"

namespace parlevo::x11 {
namespace {

using ports::FocusMiss;

// How long the window manager gets to hand the focus over.
constexpr auto kRefocusBound = std::chrono::seconds(1);

bool managed(Display* display, Window window)
{
    const auto windows = windowList(display, "_NET_CLIENT_LIST", 1L << 16);
    return windows && std::ranges::find(*windows, window) != windows->end();
}

std::string windowClass(Display* display, Window window)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return {};
    const XFreed<char> name(hint.res_name);
    const XFreed<char> type(hint.res_class);
    return type ? type.get() : name ? name.get() : "";
}

void askToActivate(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    // As a pager (source 2): window managers honour it while another window is active.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

} // namespace

Result<ports::SourceWindow, FocusMiss> X11WindowFocus::active()
{
    const auto display = openDisplay();
    if (!display)
        return FocusMiss::Unavailable;
    const Window window = activeWindow(display.get());
    if (window == None)
        return FocusMiss::NoWindow;
    return ports::SourceWindow{window, windowClass(display.get(), window)};
}

Result<void, FocusMiss> X11WindowFocus::refocus(const ports::SourceWindow& source)
{
    const auto display = openDisplay();
    if (!display)
        return FocusMiss::Unavailable;
    Display* x = display.get();
    const auto window = static_cast<Window>(source.id);
    const Window root = DefaultRootWindow(x);
    // Watched before asking, so the change cannot slip by unseen.
    XSelectInput(x, root, PropertyChangeMask);
    const Atom activeAtom = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
    const auto deadline = std::chrono::steady_clock::now() + kRefocusBound;
    bool asked = false;
    for (;;) {
        if (!managed(x, window))
            return FocusMiss::Gone;
        if (activeWindow(x) == window)
            return {};
        if (!asked) {
            askToActivate(x, window);
            asked = true;
        }
        XEvent event;
        const auto activeChanged = [&](const XEvent& candidate) {
            return candidate.type == PropertyNotify && candidate.xproperty.window == root
                && candidate.xproperty.atom == activeAtom;
        };
        if (!waitForEvent(x, event, activeChanged, deadline))
            return FocusMiss::Refused;
    }
}

} // namespace parlevo::x11
