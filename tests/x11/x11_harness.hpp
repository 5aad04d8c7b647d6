#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "bridge/result.hpp"
#include "command_call.hpp"
#include "ports/selection_source.hpp"
#include "services/capture.hpp"

namespace parlevo::x11test {

using namespace std::chrono_literals;

// An X window id; the harness header keeps Xlib's macros out of the tests.
using WindowId = unsigned long;
inline constexpr WindowId kNoWindow = 0;

using capturetest::Answered;

// Skips a test where there is no X display.
class OnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "needs an X session: run under tests/session.sh";
    }
};

// The keys a fixture logged as pressed, as "KEY MODIFIERS".
std::vector<std::string> presses(const std::vector<std::string>& log);

// Sends a bare command name through the host's router, as a view's request
// arrives, and waits for its one answer.
Answered callCommand(const std::string& name);

// The selection as the host reads it on the X11 ports.
Result<std::string, ports::SelectionMiss> readSelection();
// The copy keystroke to the active window and what it copied, as the host's capture sends it.
Result<std::string, services::CopyMiss> copySelection();

// Polls `condition` until it holds or `bound` passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound = 10s);

// A child process, ended and reaped when this goes.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv, int* standardOutput = nullptr);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    GPid pid() const { return pid_; }

private:
    GPid pid_ = 0;
};

// Runs a program to its end and returns what it printed, or nothing when it failed.
std::optional<std::string> runProgram(const std::vector<std::string>& argv, const std::string& input = {});

// A scratch directory, removed with its files.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// The fixture application, started with a text and a selection, shown, and
// made the active window.
class SelectionFixture {
public:
    struct Setup {
        std::string text = "fixture text";
        std::string select = "all"; // "all", "none" or "START:END" in characters
        bool emptyPrimary = false;
        bool activate = true;
        bool terminal = false; // passes for a terminal: pastes on Ctrl+Shift+V only
        bool logText = false;  // logs "text …" each time its text changes
    };
    explicit SelectionFixture(const Setup& setup);

    WindowId window() const { return window_; }
    void activate() const;
    std::vector<std::string> keyLog() const;
    // The text as the fixture last logged it (with logText).
    std::string text() const;

private:
    ScratchDir dir_;
    std::optional<Child> process_;
    WindowId window_ = kNoWindow;
};

// Queries on a connection of the test's own.
WindowId activeWindow();
WindowId primaryOwner();
unsigned int heldModifierMask(); // the core keyboard's base modifiers

std::string clipboardText();
// What the clipboard's owner offers, one type a line.
std::string clipboardTargets();

// Bytes of `type` on the clipboard, served by xclip for as long as this lives.
class ClipboardHolding {
public:
    explicit ClipboardHolding(const std::string& bytes, const std::string& type = "UTF8_STRING");

private:
    ScratchDir dir_;
    std::optional<Child> xclip_;
};

} // namespace parlevo::x11test
