// Pasting a result back into the window the text came from, on a real X
// server with a real window manager (run under tests/session.sh).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "x11_harness.hpp"

namespace parlevo::x11test {
namespace {

using ::testing::Contains;
using ::testing::Not;

using PasteInPlace = OnDisplay;

TEST_F(PasteInPlace, ReplacesTheSelectionInTheWindowTheTextCameFromWithTheKeystrokeItTakes)
{
    struct Case {
        const char* what;
        bool terminal;
        const char* keystroke; // as the fixture logs the press
        const char* otherPaste;
    };
    for (const auto& each : {Case{"an editor", false, "v Control", "V Shift+Control"},
             Case{"a terminal", true, "V Shift+Control", "v Control"}}) {
        SCOPED_TRACE(each.what);
        SelectionFixture source({.text = "Their going home", .terminal = each.terminal, .logText = true});
        ASSERT_TRUE(callCommand("remember_paste_target").ok);

        // The user works elsewhere meanwhile (the floating window, here another
        // application); selecting nothing there, so the source keeps its selection.
        SelectionFixture elsewhere({.text = "elsewhere", .select = "none"});
        ASSERT_EQ(activeWindow(), elsewhere.window());
        const ClipboardHolding result("They're going home");

        const auto answer = callCommand("paste_in_place");
        ASSERT_TRUE(answer.ok) << answer.value;
        EXPECT_EQ(activeWindow(), source.window());
        EXPECT_TRUE(eventually([&] { return source.text() == "They're going home"; })) << ::testing::PrintToString(source.keyLog());
        const auto pressed = presses(source.keyLog());
        EXPECT_THAT(pressed, Contains(each.keystroke));
        EXPECT_THAT(pressed, Not(Contains(each.otherPaste)));
        EXPECT_THAT(presses(elsewhere.keyLog()), Not(Contains(::testing::StartsWith("v ")))) << "pasted into the wrong window";
        EXPECT_TRUE(eventually([] { return heldModifierMask() == 0; })) << "a modifier was left down";
    }
}

TEST_F(PasteInPlace, AClosedSourceWindowIsReportedAndNothingIsTyped)
{
    SelectionFixture elsewhere({.text = "elsewhere", .select = "none", .logText = true});
    {
        SelectionFixture source({.text = "closing soon"});
        ASSERT_TRUE(callCommand("remember_paste_target").ok);
    }
    elsewhere.activate();
    const ClipboardHolding result("result");
    const auto answer = callCommand("paste_in_place");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value,
        "The window the text came from has been closed. The result is on the clipboard: paste it with Ctrl+V.");
    EXPECT_THAT(presses(elsewhere.keyLog()), Not(Contains(::testing::StartsWith("v "))));
    EXPECT_EQ(elsewhere.text(), "");
}

} // namespace
} // namespace parlevo::x11test
