#pragma once

// What the selection read gives in each situation a selection source can
// meet. The same table runs against the fake source (tests/capture) and against
// real applications on an X server (tests/x11) and a compositor
// (tests/wayland-host), each setting the case up its own way.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/result.hpp"
#include "ports/selection_source.hpp"

namespace parlevo::testing {

struct SelectionCase {
    std::string name;
    // The text read, or why there is none.
    Result<std::string, ports::SelectionMiss> outcome;
};

// A read against what it should give: the same text (not printed, it may be
// megabytes) or the same miss.
template <typename Miss>
void expectOutcome(const Result<std::string, Miss>& got, const Result<std::string, Miss>& expected)
{
    ASSERT_EQ(got.has_value(), expected.has_value())
        << (got ? "a text of " + std::to_string(got->size()) + " bytes" : "a miss");
    if (expected) {
        EXPECT_EQ(got->size(), expected->size());
        EXPECT_TRUE(*got == *expected) << "the text differs";
    } else {
        EXPECT_EQ(got.error(), expected.error());
    }
}

// Well above what one X property holds, so an X11 owner sends it in INCR pieces.
inline std::string largeSelection()
{
    constexpr std::size_t kSize = 4u * 1024 * 1024;
    std::string text;
    for (int line = 0; text.size() < kSize - 100; ++line)
        text += "line " + std::to_string(line) + " of a long selection, with \xC3\xA9 and \xE2\x82\xAC\n";
    text.resize(kSize, 'x');
    return text;
}

inline const std::string kSelectedText = "  two leading spaces\n\tand a tab, an emoji \xF0\x9F\x98\x80 here\n\nlast line  ";

inline std::vector<SelectionCase> selectionCases()
{
    using ports::SelectionMiss;
    return {
        {"selected text", kSelectedText},
        {"large text", largeSelection()},
        {"nothing selected", SelectionMiss::NothingSelected},
        {"another application's stale selection", SelectionMiss::OtherApplication},
        {"an owner that does not answer", SelectionMiss::NoAnswer},
        {"not text", SelectionMiss::NotText},
        {"invalid UTF-8", SelectionMiss::NotText},
        {"an empty selection", std::string()},
        {"no active application", SelectionMiss::NoActiveApplication},
        {"too large", SelectionMiss::TooLarge},
    };
}

} // namespace parlevo::testing
