#include "linux/x11/primary.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <X11/Xatom.h>

#include "linux/x11/display.hpp"

namespace parlevo::x11 {
namespace {

using Miss = ports::SelectionMiss;


struct Property {
    Atom type = None; // None: the property does not exist
    int format = 0;
    std::string bytes; // 8-bit data only
};

// Reads a whole property in pieces; with `remove`, the server deletes it once
// the last piece has been read. A property larger than `maxBytes` is not read:
// its type comes back with `tooLarge` set.
struct Read {
    Property property;
    bool tooLarge = false;
};

std::optional<Read> readProperty(Display* display, Window window, Atom name, bool remove, std::size_t maxBytes)
{
    constexpr long kPieceLongs = 1L << 20;
    Read read;
    Property& property = read.property;
    long offsetLongs = 0;
    for (;;) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long bytesAfter = 0;
        unsigned char* raw = nullptr;
        const int status = XGetWindowProperty(display, window, name, offsetLongs, kPieceLongs, remove ? True : False,
            AnyPropertyType, &type, &format, &items, &bytesAfter, &raw);
        const XFreed<unsigned char> data(raw);
        if (status != Success)
            return std::nullopt;
        property.type = type;
        property.format = format;
        if (type == None)
            return read;
        // The server says how much is left, so an oversized text is never fetched.
        if (format == 8 && property.bytes.size() + items + bytesAfter > maxBytes) {
            read.tooLarge = true;
            property.bytes.clear();
            if (remove)
                XDeleteProperty(display, window, name);
            return read;
        }
        if (format == 8 && items > 0)
            property.bytes.append(reinterpret_cast<const char*>(data.get()), items);
        if (bytesAfter == 0 || format != 8)
            return read;
        offsetLongs += static_cast<long>(items / 4);
    }
}

// The INCR protocol: every piece arrives as a new value of the property, which
// we delete to ask for the next; an empty piece ends the transfer.
Result<std::string, ports::SelectionMiss> readIncrementally(Display* display, Window window, Atom property,
    Atom textType, const ReadLimits& limits)
{
    // Notifications of the INCR marker itself are stale; the first piece only
    // comes after the marker is deleted below.
    XEvent stale;
    while (XCheckTypedWindowEvent(display, window, PropertyNotify, &stale)) { }
    XDeleteProperty(display, window, property);
    XFlush(display);

    std::string text;
    for (;;) {
        XEvent event;
        const auto newPiece = [&](const XEvent& candidate) {
            return candidate.type == PropertyNotify && candidate.xproperty.window == window
                && candidate.xproperty.atom == property && candidate.xproperty.state == PropertyNewValue;
        };
        // One deadline for every piece: an owner that trickles never finishes.
        if (!waitForEvent(display, event, newPiece, limits.deadline))
            return Miss::NoAnswer;
        const auto piece = readProperty(display, window, property, true, limits.maxBytes - text.size());
        if (!piece)
            return Miss::NotText;
        if (piece->tooLarge)
            return Miss::TooLarge;
        if (piece->property.type == None)
            continue;
        if (piece->property.type != textType || piece->property.format != 8)
            return Miss::NotText;
        if (piece->property.bytes.empty())
            return text;
        text += piece->property.bytes;
    }
}

} // namespace

std::optional<std::vector<Window>> windowList(Display* display, const char* name, long maxItems)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long bytesAfter = 0;
    unsigned char* raw = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), 0,
        maxItems, False, XA_WINDOW, &type, &format, &items, &bytesAfter, &raw);
    const XFreed<unsigned char> data(raw);
    if (status != Success || type != XA_WINDOW || format != 32)
        return std::nullopt;
    // Format 32 data comes as an array of long.
    const auto* ids = reinterpret_cast<const unsigned long*>(data.get());
    return std::vector<Window>(ids, ids + items);
}

Window activeWindow(Display* display)
{
    const auto active = windowList(display, "_NET_ACTIVE_WINDOW", 1);
    if (!active || active->size() != 1 || active->front() == None)
        return None;
    // Window managers may leave the property naming a window that is gone, whose
    // client number a newly connected client can then have been given.
    const auto managed = windowList(display, "_NET_CLIENT_LIST", 1L << 16);
    if (managed && std::find(managed->begin(), managed->end(), active->front()) == managed->end())
        return None;
    return active->front();
}

Result<std::string, ports::SelectionMiss> readPrimaryOf(Display* display, Window active, const ReadLimits& limits)
{
    const Window owner = XGetSelectionOwner(display, XA_PRIMARY);
    if (owner == None)
        return Miss::NothingSelected;
    if (clientPart(display, owner) != clientPart(display, active))
        return Miss::OtherApplication;
    return readSelectionText(display, XA_PRIMARY, limits);
}

Result<std::string, ports::SelectionMiss> readSelectionText(Display* display, Atom selection, const ReadLimits& limits)
{
    const Atom textType = XInternAtom(display, "UTF8_STRING", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    const Atom property = XInternAtom(display, "PARLEVO_SELECTION", False);

    const ScopedWindow requestor(display,
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0));
    XSelectInput(display, requestor.get(), PropertyChangeMask);
    XConvertSelection(display, selection, textType, property, requestor.get(), CurrentTime);

    XEvent event;
    const auto answer = [&](const XEvent& candidate) {
        return candidate.type == SelectionNotify && candidate.xselection.requestor == requestor.get()
            && candidate.xselection.selection == selection;
    };
    if (!waitForEvent(display, event, answer, limits.deadline))
        return Miss::NoAnswer;
    if (event.xselection.property == None)
        return Miss::NotText;

    const auto head = readProperty(display, requestor.get(), event.xselection.property, false, limits.maxBytes);
    if (!head || head->property.type == None)
        return Miss::NotText;
    if (head->property.type == incr)
        return readIncrementally(display, requestor.get(), event.xselection.property, textType, limits);
    XDeleteProperty(display, requestor.get(), event.xselection.property);
    if (head->tooLarge)
        return Miss::TooLarge;
    if (head->property.type != textType || head->property.format != 8)
        return Miss::NotText;
    return head->property.bytes;
}

} // namespace parlevo::x11
