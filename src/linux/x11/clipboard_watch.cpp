#include "linux/x11/clipboard_watch.hpp"

#include <X11/extensions/Xfixes.h>

#include "linux/x11/primary.hpp"

namespace parlevo::x11 {
namespace {

// How long the new owner gets for its whole answer, as for PRIMARY.
constexpr auto kReadBound = std::chrono::seconds(5);

} // namespace

std::unique_ptr<X11ClipboardWatch> X11ClipboardWatch::start()
{
    auto display = openDisplay();
    if (!display)
        return nullptr;
    int eventBase = 0;
    int errorBase = 0;
    if (!XFixesQueryExtension(display.get(), &eventBase, &errorBase))
        return nullptr;
    const Atom clipboard = XInternAtom(display.get(), "CLIPBOARD", False);
    XFixesSelectSelectionInput(display.get(), DefaultRootWindow(display.get()), clipboard,
        XFixesSetSelectionOwnerNotifyMask);
    // Watching for certain before the caller sends the keystroke.
    XSync(display.get(), False);
    return std::unique_ptr<X11ClipboardWatch>(new X11ClipboardWatch(std::move(display), eventBase, clipboard));
}

X11ClipboardWatch::X11ClipboardWatch(DisplayPtr display, int eventBase, Atom clipboard)
    : display_(std::move(display))
    , eventBase_(eventBase)
    , clipboard_(clipboard)
{
}

Result<std::string, ports::SelectionMiss> X11ClipboardWatch::copied(std::chrono::milliseconds bound)
{
    Display* display = display_.get();
    const auto taken = [this](const XEvent& event) {
        if (event.type != eventBase_ + XFixesSelectionNotify)
            return false;
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        return notify.selection == clipboard_ && notify.owner != None;
    };
    XEvent event;
    if (!waitForEvent(display, event, taken, std::chrono::steady_clock::now() + bound))
        return ports::SelectionMiss::NothingSelected;
    const ReadLimits limits{std::chrono::steady_clock::now() + kReadBound, ports::kMaxSelectionBytes};
    return readSelectionText(display, clipboard_, limits);
}

} // namespace parlevo::x11
