#include <optional>
#include <ostream>
#include <utility>

#include <gtest/gtest.h>

#include "services/window_fit.hpp"

using parlevo::services::fitWindow;
using parlevo::services::FrameExtents;
using parlevo::services::keepInside;
using parlevo::services::Point;
using parlevo::services::Rect;

namespace parlevo::services {
void PrintTo(const Point& point, std::ostream* out)
{
    *out << "(" << point.x << ", " << point.y << ")";
}
} // namespace parlevo::services

namespace {

using Pair = std::pair<int, int>;

constexpr FrameExtents kFrame{.left = 2, .right = 2, .top = 24, .bottom = 4};
constexpr Rect kFullHd{0, 0, 1920, 1080};
// 1366x768 with a 32-pixel panel at the top.
constexpr Rect kLaptop{0, 32, 1366, 736};
// 1920x1080 at a scale of 2.
constexpr Rect kScaled{0, 0, 960, 540};
// The right-hand monitor of two, with a panel at its bottom.
constexpr Rect kRightMonitor{1920, 0, 1280, 984};

} // namespace

TEST(WindowFit, KeepsTheDefinedSizeWhereItFitsAndShrinksToTheWorkAreaWhereNot)
{
    struct Case {
        const char* what;
        Pair wanted;
        Pair minimum;
        FrameExtents frame;
        Rect area;
        bool centred;
        Pair size;
        Pair effectiveMinimum;
        std::optional<Point> position;
    };
    const Case cases[] = {
        {"main window on a large screen: the window manager places it", {1200, 800}, {800, 600}, kFrame, kFullHd,
            false, {1200, 800}, {800, 600}, std::nullopt},
        {"floating window on a large screen: centred", {600, 700}, {0, 0}, kFrame, kFullHd, true, {600, 700},
            {0, 0}, Point{658, 176}},
        {"main window on a laptop: as tall as the work area, centred in it", {1200, 800}, {800, 600}, kFrame,
            kLaptop, false, {1200, 708}, {800, 600}, Point{81, 32}},
        {"floating window on a laptop: fits below the panel", {600, 700}, {0, 0}, kFrame, kLaptop, true, {600, 700},
            {0, 0}, Point{381, 36}},
        {"main window at scale 2: below its minimum, as the screen is smaller", {1200, 800}, {800, 600}, kFrame,
            kScaled, false, {956, 512}, {800, 512}, Point{0, 0}},
        {"floating window at scale 2", {600, 700}, {0, 0}, kFrame, kScaled, true, {600, 512}, {0, 0},
            Point{178, 0}},
        {"an undecorated window uses the whole height", {600, 700}, {0, 0}, {}, kScaled, true, {600, 540}, {0, 0},
            Point{180, 0}},
        {"a monitor right of another: placed on it", {1200, 1000}, {800, 600}, kFrame, kRightMonitor, false,
            {1200, 956}, {800, 600}, Point{1958, 0}},
        {"exactly fitting is not shrinking", {1916, 1052}, {0, 0}, kFrame, kFullHd, false, {1916, 1052}, {0, 0},
            std::nullopt},
        {"a minimum larger than the wanted size wins while there is room", {300, 200}, {400, 300}, kFrame, kFullHd,
            false, {400, 300}, {400, 300}, std::nullopt},
        {"a work area smaller than the frame still leaves a window", {600, 700}, {0, 0}, kFrame, Rect{0, 0, 3, 20},
            true, {1, 1}, {0, 0}, Point{0, 0}},
    };
    for (const auto& c : cases) {
        const auto fit = fitWindow({
            .wanted = {c.wanted.first, c.wanted.second},
            .minimum = {c.minimum.first, c.minimum.second},
            .frame = c.frame,
            .workArea = c.area,
            .centred = c.centred,
        });
        EXPECT_EQ(Pair(fit.size.width, fit.size.height), c.size) << c.what;
        EXPECT_EQ(Pair(fit.minimum.width, fit.minimum.height), c.effectiveMinimum) << c.what;
        EXPECT_EQ(fit.position, c.position) << c.what;
    }
}

TEST(WindowFit, MovesAFrameIntoTheWorkAreaAsLittleAsItCan)
{
    struct Case {
        const char* what;
        Rect frame;
        Point position;
    };
    const Case cases[] = {
        {"inside already: stays", {100, 100, 600, 400}, {100, 100}},
        {"over the bottom edge", {100, 500, 600, 400}, {100, 368}},
        {"over the right edge", {900, 100, 600, 400}, {766, 100}},
        {"above the panel", {-20, 10, 600, 400}, {0, 32}},
        {"larger than the area: top-left corner inside", {-50, -50, 1500, 900}, {0, 32}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keepInside(c.frame, kLaptop), c.position) << c.what;
}
