#pragma once

// What get_selected_text answers in each situation a selection source can
// meet. The same table runs against the fake source (tests/capture) and against
// real applications on an X server (tests/x11), each setting the case up its
// own way.
#include <string>
#include <vector>

namespace parlevo::testing {

struct SelectionCase {
    std::string name;
    bool answered;       // a text, or else a failure
    std::string outcome; // the text, or the failure's message
};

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
    return {
        {"selected text", true, kSelectedText},
        {"large text", true, largeSelection()},
        {"nothing selected", false, "No text selected"},
        {"another application's stale selection", false, "No text selected"},
        {"an owner that does not answer", false, "No text selected"},
        {"not text", false, "No text selected"},
        {"invalid UTF-8", false, "No text selected"},
        {"an empty selection", false, "Selected text is empty"},
        {"no active application", false, "Failed to get focused element"},
        {"too large", false, "The selected text is too large"},
    };
}

} // namespace parlevo::testing
