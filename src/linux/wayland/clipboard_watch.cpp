#include "linux/wayland/clipboard_watch.hpp"

#include <cerrno>
#include <functional>

#include <poll.h>

#include "linux/wayland/transfer.hpp"

namespace parlevo::wayland {
namespace {

// How long the new owner gets for its whole answer, as for PRIMARY.
constexpr auto kReadBound = std::chrono::seconds(5);

// Dispatches the connection's events until `done`, up to `deadline`.
bool dispatchUntil(wl_display* display, const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        if (wl_display_dispatch_pending(display) < 0)
            return false;
        if (done())
            return true;
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0)
                return false;
        }
        wl_display_flush(display);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            wl_display_cancel_read(display);
            return false;
        }
        pollfd ready{wl_display_get_fd(display), POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled <= 0) {
            wl_display_cancel_read(display);
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled < 0)
                return false;
            continue; // the deadline is checked above
        }
        if (wl_display_read_events(display) < 0)
            return false;
    }
}

} // namespace

std::unique_ptr<DataControlClipboardWatch> DataControlClipboardWatch::start()
{
    std::unique_ptr<DataControlClipboardWatch> watch(new DataControlClipboardWatch());
    watch->display_ = connectToCompositor();
    if (!watch->display_)
        return nullptr;
    watch->globals_ = std::make_unique<Globals>(watch->display_.get());
    watch->seat_.reset(watch->globals_->bind<wl_seat>(wl_seat_interface, 1));
    watch->selections_ = watchSelections(*watch->globals_, watch->seat_.get(), nullptr);
    if (!watch->selections_)
        return nullptr;
    // The device reports the clipboard of the moment as it is made: changes
    // after that are copies.
    if (wl_display_roundtrip(watch->display_.get()) < 0)
        return nullptr;
    watch->before_ = watch->selections_->clipboardChanges();
    return watch;
}

Result<std::string, ports::SelectionMiss> DataControlClipboardWatch::copied(std::chrono::milliseconds bound)
{
    const auto taken = [this] {
        return selections_->clipboardChanges() > before_ && selections_->offered(Selection::clipboard);
    };
    if (!dispatchUntil(display_.get(), taken, std::chrono::steady_clock::now() + bound))
        return ports::SelectionMiss::NothingSelected;
    const auto type = chooseTextType(selections_->types(Selection::clipboard));
    if (!type)
        return ports::SelectionMiss::NotText;
    auto pipe = makePipe();
    if (!pipe)
        return ports::SelectionMiss::NoAnswer;
    const auto deadline = std::chrono::steady_clock::now() + kReadBound;
    selections_->receive(Selection::clipboard, *type, std::move(pipe->write));
    if (wl_display_flush(display_.get()) < 0)
        return ports::SelectionMiss::NoAnswer;
    return readTransfer(pipe->read, deadline, ports::kMaxSelectionBytes);
}

} // namespace parlevo::wayland
