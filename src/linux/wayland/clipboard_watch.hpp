#pragma once

#include <cstdint>
#include <memory>

#include "linux/wayland/client.hpp"
#include "linux/wayland/selection_device.hpp"
#include "ports/clipboard_watch.hpp"

namespace parlevo::wayland {

// The clipboard's changes of hands as data control reports them, on a
// connection of the calling thread's own, watched from construction on.
class DataControlClipboardWatch final : public ports::ClipboardWatch {
public:
    // Null when the compositor cannot be reached or offers no data control.
    static std::unique_ptr<DataControlClipboardWatch> start();
    Result<std::string, ports::SelectionMiss> copied(std::chrono::milliseconds bound) override;

private:
    DataControlClipboardWatch() = default;

    // Declared in the order they are made, so they go in the reverse one.
    DisplayPtr display_;
    std::unique_ptr<Globals> globals_;
    Proxy<wl_seat> seat_{nullptr, wl_seat_destroy};
    std::unique_ptr<SelectionDevice> selections_;
    std::uint64_t before_ = 0;
};

} // namespace parlevo::wayland
