#pragma once

#include <optional>

#include "ports/window_host.hpp"

namespace parlevo::services {

// Screen positions and areas, in logical pixels.
struct Point {
    int x = 0;
    int y = 0;

    bool operator==(const Point&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What the window manager's frame adds on each side of a window.
struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;

    bool operator==(const FrameExtents&) const = default;
};

struct WindowFitRequest {
    ports::Size wanted;  // the window's own area, without the frame
    ports::Size minimum; // zero where there is no limit
    FrameExtents frame;
    Rect workArea; // the monitor's area that panels and docks leave free
    bool centred = false;
};

struct WindowFit {
    ports::Size size;
    // The window's minimum, lowered where the work area is smaller.
    ports::Size minimum;
    // Where the frame's top-left corner goes; none leaves it to the window manager.
    std::optional<Point> position;
};

// The wanted size where it fits the work area with its frame, otherwise the
// largest that does, never below the minimum while the work area has room for
// it. A window centred by its definition, or one that had to shrink and so
// fills the work area, is centred in it.
WindowFit fitWindow(const WindowFitRequest& request);

// Where `frame` goes to lie inside `area`, moving as little as it can; a frame
// larger than the area keeps its top-left corner inside.
Point keepInside(const Rect& frame, const Rect& area);

} // namespace parlevo::services
