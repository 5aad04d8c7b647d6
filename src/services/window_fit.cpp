#include "services/window_fit.hpp"

#include <algorithm>

namespace parlevo::services {
namespace {

struct Axis {
    int size;
    int minimum;
    int start; // of the frame
    bool shrunk;
};

// One dimension of the fit: the area from `areaStart` of `areaLength`, with
// `before` and `after` pixels of frame around the window.
Axis fitAxis(int wanted, int minimum, int before, int after, int areaStart, int areaLength)
{
    const int room = std::max(1, areaLength - before - after);
    int size = std::min(wanted, room);
    size = std::max({size, std::min(minimum, room), 1});
    const int frameLength = before + size + after;
    const int start = std::max(areaStart, areaStart + (areaLength - frameLength) / 2);
    return {size, std::min(minimum, size), start, wanted > room};
}

} // namespace

WindowFit fitWindow(const WindowFitRequest& request)
{
    const auto& [wanted, minimum, frame, area, centred] = request;
    const auto x = fitAxis(wanted.width, minimum.width, frame.left, frame.right, area.x, area.width);
    const auto y = fitAxis(wanted.height, minimum.height, frame.top, frame.bottom, area.y, area.height);
    WindowFit fit{{x.size, y.size}, {x.minimum, y.minimum}, std::nullopt};
    if (centred || x.shrunk || y.shrunk)
        fit.position = Point{x.start, y.start};
    return fit;
}

Point keepInside(const Rect& frame, const Rect& area)
{
    const auto along = [](int start, int length, int areaStart, int areaLength) {
        return std::max(areaStart, std::min(start, areaStart + areaLength - length));
    };
    return {along(frame.x, frame.width, area.x, area.width), along(frame.y, frame.height, area.y, area.height)};
}

} // namespace parlevo::services
