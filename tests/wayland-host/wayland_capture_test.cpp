// The capture's reads on the Wayland ports against a real compositor (run
// under tests/wayland/session.sh, which starts a headless sway).
#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "linux/wayland/clipboard.hpp"
#include "linux/wayland/selection.hpp"
#include "ports/selection_source.hpp"
#include "selection_cases.hpp"
#include "wayland_harness.hpp"

namespace parlevo::waylandtest {
namespace {

using ::testing::Contains;
using ::testing::Not;
using ::testing::StartsWith;
using wayland::Focus;

class OnCompositor : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("WAYLAND_DISPLAY");
        const char* sway = std::getenv("SWAYSOCK");
        if (!display || !*display || !sway || !*sway)
            GTEST_SKIP() << "needs a Wayland session: run under tests/wayland/session.sh";
        connection_ = wayland::ResidentConnection::open();
        ASSERT_TRUE(connection_);
        watcher_ = std::make_unique<wayland::ActivityWatcher>(*connection_);
        ASSERT_TRUE(watcher_->offersPrimaryControl());
        ASSERT_TRUE(watcher_->seesToplevels());
    }
    void TearDown() override { ScriptedPrimary::clear(); }

    // Until the watcher has seen `window` (just focused) take the focus.
    void awaitFocusOf(const TextWindow&, Focus before)
    {
        EXPECT_TRUE(eventually([&] {
            const auto now = watcher_->record().now;
            return now.kind == Focus::Kind::other && now != before;
        }));
    }
    Focus focusNow() const { return watcher_->record().now; }

    // Until the watcher has seen PRIMARY change since `before` changes.
    void awaitPrimaryChange(unsigned before)
    {
        EXPECT_TRUE(eventually([&] { return watcher_->primaryChanges() > before; }));
    }

    Result<std::string, ports::SelectionMiss> selection() { return readSelection(watcher_.get()); }
    Result<std::string, ports::SelectionMiss> readDirectly()
    {
        return wayland::DataControlSelection(watcher_.get()).read();
    }

    std::unique_ptr<wayland::ResidentConnection> connection_;
    std::unique_ptr<wayland::ActivityWatcher> watcher_;
};

using SelectedText = OnCompositor;

TEST_F(SelectedText, AnswersEveryCaseOfTheTable)
{
    const auto textTypes = std::vector<std::string>{"text/plain", "text/plain;charset=utf-8", "UTF8_STRING"};
    const Focus before = focusNow();
    TextWindow active("active window", "a window with the focus");
    awaitFocusOf(active, before);

    for (const auto& c : testing::selectionCases()) {
        SCOPED_TRACE(c.name);
        const unsigned changes = watcher_->primaryChanges();
        std::optional<ScriptedPrimary> owner;
        std::optional<TextWindow> other;
        bool leftWorkspace = false;
        if (c.name == "selected text" || c.name == "large text") {
            owner.emplace(textTypes, *c.outcome);
        } else if (c.name == "nothing selected") {
            ScriptedPrimary::clear();
        } else if (c.name == "another application's stale selection") {
            owner.emplace(textTypes, "selected before the switch");
        } else if (c.name == "an owner that does not answer") {
            owner.emplace(textTypes, "", ScriptedPrimary::Answer::Never);
        } else if (c.name == "not text") {
            owner.emplace(std::vector<std::string>{"image/png"}, "\x89PNG");
        } else if (c.name == "invalid UTF-8") {
            owner.emplace(textTypes, "caf\xE9");
        } else if (c.name == "an empty selection") {
            owner.emplace(textTypes, "");
        } else if (c.name == "no active application") {
            owner.emplace(textTypes, "selected before the desktop emptied");
        } else if (c.name == "too large") {
            owner.emplace(textTypes, std::string(ports::kMaxSelectionBytes + 1, 'x'));
        } else {
            ADD_FAILURE() << "no set-up for this case";
            continue;
        }
        awaitPrimaryChange(changes);

        if (c.name == "another application's stale selection") {
            const Focus was = focusNow();
            other.emplace("another window", "selects nothing");
            awaitFocusOf(*other, was);
        } else if (c.name == "no active application") {
            runProgram({"swaymsg", "workspace", "number", "9"});
            leftWorkspace = eventually([&] { return focusNow().kind == Focus::Kind::nothing; });
            EXPECT_TRUE(leftWorkspace);
        }

        testing::expectOutcome(selection(), c.outcome);

        if (leftWorkspace) {
            runProgram({"swaymsg", "workspace", "number", "1"});
            active.focus();
        }
        if (other) {
            const Focus was = focusNow();
            other.reset();
            EXPECT_TRUE(eventually([&] { return focusNow() != was; }));
        }
    }
}

TEST_F(SelectedText, ReadsWhatWlCopySetAndNothingOnceItIsCleared)
{
    const Focus before = focusNow();
    TextWindow active("wl-copy target", "focused while wl-copy sets PRIMARY");
    awaitFocusOf(active, before);

    unsigned changes = watcher_->primaryChanges();
    ASSERT_TRUE(runProgram({"wl-copy", "--primary", "--", "from wl-copy \xE2\x82\xAC"}));
    awaitPrimaryChange(changes);
    const auto read = readDirectly();
    ASSERT_TRUE(read) << static_cast<int>(read.error());
    EXPECT_EQ(*read, "from wl-copy \xE2\x82\xAC");

    changes = watcher_->primaryChanges();
    ASSERT_TRUE(runProgram({"wl-copy", "--primary", "--clear"}));
    awaitPrimaryChange(changes);
    const auto cleared = readDirectly();
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), ports::SelectionMiss::NothingSelected);
}

TEST_F(SelectedText, RefusesAStaleSelectionUntilItsApplicationIsActiveAgain)
{
    const Focus before = focusNow();
    TextWindow first("first window", "selected here");
    awaitFocusOf(first, before);
    const unsigned changes = watcher_->primaryChanges();
    ScriptedPrimary owner({"text/plain;charset=utf-8"}, "selected in the first window");
    awaitPrimaryChange(changes);

    const Focus firstFocus = focusNow();
    TextWindow second("second window", "nothing selected here");
    awaitFocusOf(second, firstFocus);
    const auto stale = readDirectly();
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), ports::SelectionMiss::OtherApplication);

    // The same selection, its own application active again.
    first.focus();
    EXPECT_TRUE(eventually([&] { return focusNow() == firstFocus; }));
    const auto again = readDirectly();
    ASSERT_TRUE(again) << static_cast<int>(again.error());
    EXPECT_EQ(*again, "selected in the first window");
}

// What the clipboard answers, once the answer has come back to the main loop.
Result<std::string> readClipboard(ports::Clipboard& clipboard)
{
    std::optional<Result<std::string>> answer;
    clipboard.readText([&](Result<std::string> text) { answer.emplace(std::move(text)); });
    if (!eventually([&] { return answer.has_value(); }))
        return fail("no answer");
    return std::move(*answer);
}

std::string textOf(const Result<std::string>& read)
{
    return read ? *read : "failed: " + read.error().message;
}

using Clipboard = OnCompositor;

TEST_F(Clipboard, ReadsAndWritesWhileAnotherApplicationHasTheFocus)
{
    const Focus before = focusNow();
    TextWindow other("focused elsewhere", "Parlevo has no window with the focus");
    awaitFocusOf(other, before);
    const auto clipboard = wayland::DataControlClipboard::open(*connection_);
    ASSERT_TRUE(clipboard);

    ASSERT_TRUE(runProgram({"wl-copy", "--", "copied elsewhere \xE2\x82\xAC"}));
    EXPECT_TRUE(eventually([&] { return textOf(readClipboard(*clipboard)) == "copied elsewhere \xE2\x82\xAC"; }));

    clipboard->writeText("written by Parlevo");
    EXPECT_EQ(textOf(readClipboard(*clipboard)), "written by Parlevo");
    // Other clients ask this process, which answers from its main loop.
    EXPECT_EQ(runProgram({"wl-paste", "--no-newline"}), "written by Parlevo");

    ASSERT_TRUE(runProgram({"wl-copy", "--clear"}));
    EXPECT_TRUE(eventually([&] { return !readClipboard(*clipboard); }));
}

class CopiedText : public OnCompositor {
protected:
    // Puts what the user copied earlier on the clipboard, through data control.
    void copyEarlier(const std::string& text)
    {
        if (!clipboard_)
            clipboard_ = wayland::DataControlClipboard::open(*connection_);
        ASSERT_TRUE(clipboard_);
        clipboard_->writeText(text);
        ASSERT_EQ(textOf(readClipboard(*clipboard_)), text);
    }
    std::string clipboardText() { return textOf(readClipboard(*clipboard_)); }

    SeatKeyboard keyboard_;
    std::unique_ptr<wayland::DataControlClipboard> clipboard_;
};

TEST_F(CopiedText, AnswersWhatANativeGtkWindowCopiesWhileTheUserHoldsShift)
{
    const Focus before = focusNow();
    TextWindow target("copy target", "copy me, all of me");
    awaitFocusOf(target, before);
    copyEarlier("copied earlier");

    keyboard_.holdShift(true);
    const std::string copiedText = "copy me, all of me";
    testing::expectOutcome(copySelection(), Result<std::string, services::CopyMiss>(copiedText));
    keyboard_.holdShift(false);
    // Insert went down with Control alone: the held Shift did not mix in.
    EXPECT_THAT(target.keyLog(), Contains("press Insert Control"));
    EXPECT_THAT(target.keyLog(), Not(Contains(StartsWith("press Insert Shift"))));

    // A second keystroke works as the first (no keyboard left half pressed).
    copyEarlier("copied earlier");
    const auto again = copySelection();
    EXPECT_TRUE(again && *again == copiedText) << ::testing::PrintToString(target.keyLog());
}

TEST_F(CopiedText, NothingSelectedLeavesTheClipboardAsItWas)
{
    const Focus before = focusNow();
    TextWindow target("empty target", "");
    awaitFocusOf(target, before);
    copyEarlier("the user's words");

    const auto copied = copySelection();
    ASSERT_FALSE(copied) << *copied;
    EXPECT_EQ(copied.error(), services::CopyMiss::nothing);
    EXPECT_THAT(target.keyLog(), Contains("press Insert Control"));
    EXPECT_EQ(clipboardText(), "the user's words");
}

} // namespace
} // namespace parlevo::waylandtest
