#include "linux/wayland/selection.hpp"

#include <chrono>

#include "linux/wayland/activity_watcher.hpp"
#include "linux/wayland/client.hpp"
#include "linux/wayland/primary_selection.hpp"
#include "linux/wayland/transfer.hpp"

namespace parlevo::wayland {
namespace {

using Miss = ports::SelectionMiss;

// How long the owner of PRIMARY gets for its whole answer, as on X11.
constexpr auto kReadBound = std::chrono::seconds(5);

} // namespace

Result<std::string, ports::SelectionMiss> DataControlSelection::read()
{
    const auto display = connectToCompositor();
    if (!display)
        return Miss::NoDesktop;
    const Globals globals(display.get());
    const Proxy<wl_seat> seat(globals.bind<wl_seat>(wl_seat_interface, 1), wl_seat_destroy);
    const auto primary = watchPrimary(globals, seat.get(), nullptr);
    if (!primary)
        return Miss::NoDesktop;
    // The device reports the selection of the moment as it is made.
    if (wl_display_roundtrip(display.get()) < 0)
        return Miss::NoDesktop;
    if (!primary->offered())
        return Miss::NothingSelected;
    if (watcher_) {
        if (const auto miss = watcher_->ownerMiss())
            return *miss;
    }
    const auto type = chooseTextType(primary->types());
    if (!type)
        return Miss::NotText;
    auto pipe = makePipe();
    if (!pipe)
        return Miss::NoAnswer;
    const auto deadline = std::chrono::steady_clock::now() + kReadBound;
    primary->receive(*type, std::move(pipe->write));
    if (wl_display_flush(display.get()) < 0)
        return Miss::NoAnswer;
    return readTransfer(pipe->read, deadline, ports::kMaxSelectionBytes);
}

} // namespace parlevo::wayland
