// The capture's selection reads on a real X server (run under tests/session.sh).
#include <atomic>
#include <cstdlib>
#include <poll.h>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "selection_cases.hpp"
#include "x11_harness.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace parlevo::x11test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using parlevo::testing::expectOutcome;
using ports::SelectionMiss;
using services::CopyMiss;

using Read = Result<std::string, SelectionMiss>;

// --- the selected text ----------------------------------------------------------------

using SelectedText = OnDisplay;

// An X client of the test's own that is the active window and owns PRIMARY,
// and answers requests for it as told: never, with a refusal, with bytes at once, or through
// the INCR protocol with a byte every 0.9 s (forever) or with 256 KiB pieces up
// to 64 MiB.
class ScriptedOwner {
public:
    enum class Answer { Never, Refuse, Bytes, Trickle, Flood };

    ScriptedOwner(Answer answer, std::string bytes = {})
        : answer_(answer)
        , bytes_(std::move(bytes))
        , display_(XOpenDisplay(nullptr))
    {
        // The reader may give up and destroy its window while a piece is on its way.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
        XStoreName(display_, window_, "scripted owner");
        XMapWindow(display_, window_);
        XSync(display_, False);
        utf8_ = XInternAtom(display_, "UTF8_STRING", False);
        incr_ = XInternAtom(display_, "INCR", False);
        runProgram({"xdotool", "windowactivate", "--sync", std::to_string(window_)});
        XSetSelectionOwner(display_, XA_PRIMARY, window_, CurrentTime);
        XSync(display_, False);
        server_ = std::thread([this] { serve(); });
    }
    ~ScriptedOwner()
    {
        stop_ = true;
        server_.join();
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    Window window() const { return window_; }

private:
    void serve()
    {
        while (!stop_) {
            if (XPending(display_) == 0) {
                pollfd descriptor{ConnectionNumber(display_), POLLIN, 0};
                poll(&descriptor, 1, 50);
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == SelectionRequest && answer_ != Answer::Never)
                answerRequest(event.xselectionrequest);
            else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete
                && event.xproperty.window == incrWindow_ && event.xproperty.atom == incrProperty_)
                sendNextPiece();
        }
    }

    void answerRequest(const XSelectionRequestEvent& request)
    {
        XEvent notify{};
        notify.xselection.type = SelectionNotify;
        notify.xselection.requestor = request.requestor;
        notify.xselection.selection = request.selection;
        notify.xselection.target = request.target;
        notify.xselection.time = request.time;
        notify.xselection.property = None;
        if (request.target == utf8_ && answer_ == Answer::Bytes) {
            XChangeProperty(display_, request.requestor, request.property, utf8_, 8, PropModeReplace,
                reinterpret_cast<const unsigned char*>(bytes_.data()), static_cast<int>(bytes_.size()));
            notify.xselection.property = request.property;
        } else if (request.target == utf8_ && answer_ != Answer::Refuse) {
            // Each deletion of the property by the reader asks for the next piece.
            XSelectInput(display_, request.requestor, PropertyChangeMask);
            incrWindow_ = request.requestor;
            incrProperty_ = request.property;
            const long lowerBound = 1;
            XChangeProperty(display_, request.requestor, request.property, incr_, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(&lowerBound), 1);
            notify.xselection.property = request.property;
        }
        XSendEvent(display_, request.requestor, False, NoEventMask, &notify);
        XFlush(display_);
    }

    void sendNextPiece()
    {
        constexpr std::size_t kFloodPiece = 256 * 1024;
        constexpr std::size_t kFloodTotal = 64u * 1024 * 1024;
        std::string piece;
        if (answer_ == Answer::Trickle) {
            for (int waited = 0; waited < 9 && !stop_; ++waited)
                std::this_thread::sleep_for(100ms);
            piece = "x";
        } else if (sent_ < kFloodTotal) {
            piece.assign(kFloodPiece, 'x');
        }
        sent_ += piece.size();
        XChangeProperty(display_, incrWindow_, incrProperty_, utf8_, 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(piece.data()), static_cast<int>(piece.size()));
        XFlush(display_);
    }

    Answer answer_;
    std::string bytes_;
    Display* display_;
    Window window_ = None;
    Atom utf8_ = None;
    Atom incr_ = None;
    Window incrWindow_ = None;
    Atom incrProperty_ = None;
    std::size_t sent_ = 0;
    std::atomic<bool> stop_{false};
    std::thread server_;
};

// Sets a case of the shared table up with real applications: what it starts
// lives until the answer is in.
struct Staged {
    std::vector<std::unique_ptr<SelectionFixture>> fixtures;
    std::unique_ptr<ScriptedOwner> owner;
};

Staged stage(const std::string& name)
{
    Staged staged;
    const auto fixture = [&](SelectionFixture::Setup setup) {
        staged.fixtures.push_back(std::make_unique<SelectionFixture>(setup));
    };
    if (name == "selected text") {
        fixture({.text = parlevo::testing::kSelectedText});
    } else if (name == "large text") {
        fixture({.text = parlevo::testing::largeSelection()});
    } else if (name == "nothing selected") {
        fixture({.select = "none"});
        EXPECT_TRUE(eventually([] { return primaryOwner() == kNoWindow; }));
    } else if (name == "another application's stale selection") {
        fixture({.text = "selected a while ago"});
        fixture({.select = "none"});
        EXPECT_NE(primaryOwner(), kNoWindow);
    } else if (name == "an owner that does not answer") {
        staged.owner = std::make_unique<ScriptedOwner>(ScriptedOwner::Answer::Never);
    } else if (name == "not text") {
        staged.owner = std::make_unique<ScriptedOwner>(ScriptedOwner::Answer::Refuse);
    } else if (name == "invalid UTF-8") {
        staged.owner = std::make_unique<ScriptedOwner>(ScriptedOwner::Answer::Bytes, "caf\xE9 latin-1");
    } else if (name == "an empty selection") {
        fixture({.emptyPrimary = true});
        EXPECT_NE(primaryOwner(), kNoWindow);
    } else if (name == "no active application") {
        WindowId gone = kNoWindow;
        {
            SelectionFixture closed({.text = "going away"});
            gone = closed.window();
        }
        // The window manager may still name the closed window active.
        EXPECT_TRUE(eventually([&] { return activeWindow() == gone || activeWindow() == kNoWindow; }));
    } else if (name == "too large") {
        // 64 MiB offered; the host stops reading past its cap instead of carrying it all.
        staged.owner = std::make_unique<ScriptedOwner>(ScriptedOwner::Answer::Flood);
    } else {
        ADD_FAILURE() << "no X11 set-up for " << name;
    }
    if (staged.owner) {
        EXPECT_EQ(activeWindow(), staged.owner->window());
    }
    return staged;
}

TEST_F(SelectedText, ReadsEverySelectionCase)
{
    for (const auto& selection : parlevo::testing::selectionCases()) {
        SCOPED_TRACE(selection.name);
        const auto staged = stage(selection.name);
        expectOutcome(readSelection(), selection.outcome);
    }
}

TEST_F(SelectedText, IsOnlyTheSelectedPart)
{
    // Offsets count characters: the emoji is one.
    SelectionFixture fixture({.text = "ab \xF0\x9F\x98\x80 cd\nef", .select = "3:9"});
    expectOutcome(readSelection(), Read("\xF0\x9F\x98\x80 cd\ne"));
}

TEST_F(SelectedText, ASelectionHeldByAnotherClientIsNoText)
{
    SelectionFixture fixture({.select = "none"});
    ScratchDir dir;
    writeFile(dir.file("text"), "held by xclip");
    Child xclip({"xclip", "-quiet", "-selection", "primary", "-i", dir.file("text")});
    ASSERT_TRUE(eventually([] { return primaryOwner() != kNoWindow; }));

    expectOutcome(readSelection(), Read(SelectionMiss::OtherApplication));
}

TEST_F(SelectedText, TheBackgroundApplicationsSelectionCountsOnceItIsActive)
{
    SelectionFixture background({.text = "selected a while ago"});
    SelectionFixture front({.select = "none"});
    expectOutcome(readSelection(), Read(SelectionMiss::OtherApplication));
    background.activate();
    expectOutcome(readSelection(), Read("selected a while ago"));
}

TEST_F(SelectedText, AnOwnerThatTricklesItsTextRunsIntoOneDeadlineForTheWholeRead)
{
    // Each piece comes well within any per-piece bound; only a bound on the
    // whole read ends it.
    ScriptedOwner owner(ScriptedOwner::Answer::Trickle);
    ASSERT_EQ(activeWindow(), owner.window());
    expectOutcome(readSelection(), Read(SelectionMiss::NoAnswer));
}

TEST_F(SelectedText, TheScriptedOwnersValidTextIsRead)
{
    // The same owner with UTF-8 bytes, so the two cases above fail for their own reason.
    ScriptedOwner owner(ScriptedOwner::Answer::Bytes, "caf\xC3\xA9");
    ASSERT_EQ(activeWindow(), owner.window());
    expectOutcome(readSelection(), Read("caf\xC3\xA9"));
}

// --- the copied text ------------------------------------------------------------------

using CopiedText = OnDisplay;

void expectCopiedWithCtrlInsertOnly(
    const SelectionFixture& fixture, const Result<std::string, CopyMiss>& copied, const std::string& text)
{
    expectOutcome(copied, Result<std::string, CopyMiss>(text));
    EXPECT_EQ(clipboardText(), text);
    const auto pressed = presses(fixture.keyLog());
    EXPECT_THAT(pressed, Contains("Insert Control")) << ::testing::PrintToString(fixture.keyLog());
    for (const auto& key : pressed) {
        EXPECT_FALSE(key.starts_with("Insert ") && key != "Insert Control") << "the target saw " << key;
        EXPECT_FALSE(key.starts_with("c ") || key.starts_with("C ")) << "the target saw " << key;
    }
    EXPECT_TRUE(eventually([] { return heldModifierMask() == 0; })) << "a modifier was left down";
}

TEST_F(CopiedText, IsWhatTheActiveApplicationCopiesOnCtrlInsert)
{
    SelectionFixture fixture({.text = "copy me \xF0\x9F\x98\x80"});
    const ClipboardHolding earlier("copied earlier");
    expectCopiedWithCtrlInsertOnly(fixture, copySelection(), "copy me \xF0\x9F\x98\x80");
}

TEST_F(CopiedText, StillCopiesWhileShiftIsHeldAndLeavesNoModifierDown)
{
    SelectionFixture fixture({.text = "shifted copy"});
    struct LetGoOfShift {
        ~LetGoOfShift() { runProgram({"xdotool", "keyup", "shift"}); }
    } letGo; // whatever happens here, the next test starts with no key down
    ASSERT_TRUE(runProgram({"xdotool", "keydown", "shift"}));
    ASSERT_NE(heldModifierMask() & ShiftMask, 0u);

    expectCopiedWithCtrlInsertOnly(fixture, copySelection(), "shifted copy");
    EXPECT_THAT(fixture.keyLog(), Contains(::testing::StartsWith("release Shift"))) << "Shift was let go";
}

// The user's clipboard, whatever it holds, is theirs: a copy that brings
// nothing leaves it exactly as it was, held by the same owner.
TEST_F(CopiedText, NothingSelectedLeavesTheClipboardAsItWas)
{
    const std::string image("\x89PNG\r\n\x1a\n not really an image", 29);
    const std::pair<std::string, std::string> held[] = {{"the user's words", "UTF8_STRING"}, {image, "image/png"}};
    for (const auto& [bytes, type] : held) {
        SCOPED_TRACE(type);
        const ClipboardHolding earlier(bytes, type);
        SelectionFixture fixture({.select = "none"});
        expectOutcome(copySelection(), Result<std::string, CopyMiss>(CopyMiss::nothing));
        EXPECT_THAT(presses(fixture.keyLog()), Contains("Insert Control"));
        EXPECT_EQ(runProgram({"xclip", "-o", "-selection", "clipboard", "-t", type}), bytes);
        EXPECT_THAT(clipboardTargets(), HasSubstr(type));
        EXPECT_TRUE(eventually([] { return heldModifierMask() == 0; }));
    }
}

// Runs `body` with DISPLAY pointing elsewhere, and puts it back.
template <typename Body>
void withDisplay(const char* display, Body body)
{
    const std::string saved = std::getenv("DISPLAY");
    if (display)
        setenv("DISPLAY", display, 1);
    else
        unsetenv("DISPLAY");
    body();
    setenv("DISPLAY", saved.c_str(), 1);
}

TEST_F(CopiedText, AServerWithoutXTestSaysNoCopyCanBeMade)
{
    int out = -1;
    // -noreset: the server would otherwise restart as each command's connection closes.
    Child server({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-extension", "XTEST"}, &out);
    std::string number;
    for (char c; read(out, &c, 1) == 1 && c != '\n';)
        number += c;
    close(out);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";

    withDisplay((":" + number).c_str(),
        [] { expectOutcome(copySelection(), Result<std::string, CopyMiss>(CopyMiss::unavailable)); });
}

TEST(NoDisplay, EveryReadSaysWhyWithoutOne)
{
    withDisplay(nullptr, [] {
        expectOutcome(readSelection(), Read(SelectionMiss::NoDesktop));
        expectOutcome(copySelection(), Result<std::string, CopyMiss>(CopyMiss::unavailable));
    });
}

} // namespace
} // namespace parlevo::x11test
