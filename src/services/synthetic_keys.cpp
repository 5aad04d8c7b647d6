#include "services/synthetic_keys.hpp"

#include <thread>

namespace parlevo::services {
namespace {

using namespace std::chrono_literals;

// Long enough for a grab's event, made as the keys went down, to be handled.
constexpr auto kEchoSettles = 150ms;

} // namespace

SyntheticKeys::Sending::Sending(std::shared_ptr<std::atomic<int>> busy, ports::TaskRunner& tasks)
    : busy_(std::move(busy))
    , tasks_(tasks)
{
    ++*busy_;
}

SyntheticKeys::Sending::~Sending()
{
    // Not in the caller's way: its answer need not wait for the quiet to end.
    tasks_.spawn([busy = busy_] {
        std::this_thread::sleep_for(kEchoSettles);
        --*busy;
    });
}

Result<void, ports::GrabFailure> QuietWhileSending::grab(
    const std::string& accelerator, std::function<void(bool down)> pressed)
{
    return inner_.grab(accelerator, [&keys = keys_, pressed = std::move(pressed), dropped = false](bool down) mutable {
        // A release belongs to the press: it is dropped with it.
        if (down)
            dropped = keys.busy();
        if (!dropped)
            pressed(down);
    });
}

} // namespace parlevo::services
