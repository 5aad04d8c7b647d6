#include "linux/x11/selection.hpp"

#include <chrono>

#include "linux/x11/display.hpp"
#include "linux/x11/primary.hpp"

namespace parlevo::x11 {
namespace {

// How long the owner of PRIMARY gets for its whole answer.
constexpr auto kReadBound = std::chrono::seconds(5);

} // namespace

Result<std::string, ports::SelectionMiss> X11SelectionSource::read()
{
    const auto display = openDisplay();
    if (!display)
        return ports::SelectionMiss::NoDesktop;
    const Window active = activeWindow(display.get());
    if (active == None)
        return ports::SelectionMiss::NoActiveApplication;
    const ReadLimits limits{std::chrono::steady_clock::now() + kReadBound, ports::kMaxSelectionBytes};
    return readPrimaryOf(display.get(), active, limits);
}

} // namespace parlevo::x11
