#pragma once

#include <memory>

#include "linux/x11/display.hpp"
#include "ports/clipboard_watch.hpp"

namespace parlevo::x11 {

// The clipboard's owner changes as XFixes reports them, on a connection of the
// calling thread's own, watched from construction on.
class X11ClipboardWatch final : public ports::ClipboardWatch {
public:
    // Null without a display or the XFixes extension.
    static std::unique_ptr<X11ClipboardWatch> start();
    Result<std::string, ports::SelectionMiss> copied(std::chrono::milliseconds bound) override;

private:
    X11ClipboardWatch(DisplayPtr display, int eventBase, Atom clipboard);

    DisplayPtr display_;
    int eventBase_;
    Atom clipboard_;
};

} // namespace parlevo::x11
