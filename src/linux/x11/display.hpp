#pragma once

#include <chrono>
#include <memory>

#include <X11/Xlib.h>

namespace parlevo::x11 {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A connection of the calling thread's own: GTK's connection belongs to the
// main thread, and Xlib connections are not shared across threads here.
inline DisplayPtr openDisplay()
{
    return DisplayPtr(XOpenDisplay(nullptr));
}

struct XFreeDeleter {
    void operator()(void* data) const { XFree(data); }
};
template <typename T>
using XFreed = std::unique_ptr<T, XFreeDeleter>;

struct ModifierMapDeleter {
    void operator()(XModifierKeymap* map) const { XFreeModifiermap(map); }
};
using ModifierMapPtr = std::unique_ptr<XModifierKeymap, ModifierMapDeleter>;

class ScopedWindow {
public:
    ScopedWindow(Display* display, Window window)
        : display_(display)
        , window_(window)
    {
    }
    ~ScopedWindow()
    {
        if (window_ != None)
            XDestroyWindow(display_, window_);
    }
    ScopedWindow(const ScopedWindow&) = delete;
    ScopedWindow& operator=(const ScopedWindow&) = delete;

    Window get() const { return window_; }

private:
    Display* display_;
    Window window_;
};

// The bits of a resource id that name the client that created the resource.
XID clientPart(Display* display, XID resource);

// Waits for an event that `matches` accepts, up to `deadline`; other events stay queued.
template <typename Matches>
bool waitForEvent(Display* display, XEvent& event, Matches matches, std::chrono::steady_clock::time_point deadline);

bool waitReadable(Display* display, std::chrono::steady_clock::time_point deadline);

template <typename Matches>
bool waitForEvent(Display* display, XEvent& event, Matches matches, std::chrono::steady_clock::time_point deadline)
{
    auto predicate = [](Display*, XEvent* candidate, XPointer arg) -> Bool {
        return (*reinterpret_cast<Matches*>(arg))(*candidate) ? True : False;
    };
    for (;;) {
        if (XCheckIfEvent(display, &event, predicate, reinterpret_cast<XPointer>(&matches)))
            return true;
        if (!waitReadable(display, deadline))
            return false;
    }
}

} // namespace parlevo::x11
