#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include "bridge/result.hpp"
#include "linux/wayland/activity_watcher.hpp"
#include "ports/selection_source.hpp"
#include "services/capture.hpp"

namespace parlevo::waylandtest {

using namespace std::chrono_literals;

// The selection as the host reads it on the Wayland ports, as the app wires them with `watcher`.
Result<std::string, ports::SelectionMiss> readSelection(const wayland::ActivityWatcher* watcher);
// The copy keystroke to the focused window and what it copied, as the host's capture sends it.
Result<std::string, services::CopyMiss> copySelection();

// Polls `condition`, running the main loop's sources (the watcher's) between
// tries, until it holds or `bound` passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound = 20s);

// Runs a program to its end and returns what it printed, or nothing when it failed.
std::optional<std::string> runProgram(const std::vector<std::string>& argv, const std::string& input = {});

// The title of the window sway has focused, or "" when none has.
std::string swayFocusedTitle();

// The text window fixture, started and focused.
class TextWindow {
public:
    TextWindow(const std::string& title, const std::string& text);
    ~TextWindow();
    TextWindow(const TextWindow&) = delete;
    TextWindow& operator=(const TextWindow&) = delete;
    void focus() const;
    std::vector<std::string> keyLog() const;

private:
    std::string title_;
    std::string dir_;
    GSubprocess* process_ = nullptr;
};

// PRIMARY owned by a data-control client of the test's own, which answers
// requests as told: with bytes, or never (keeping the pipe open).
class ScriptedPrimary {
public:
    enum class Answer { Bytes, Never };
    ScriptedPrimary(std::vector<std::string> types, std::string bytes, Answer answer = Answer::Bytes);
    ~ScriptedPrimary();
    ScriptedPrimary(const ScriptedPrimary&) = delete;
    ScriptedPrimary& operator=(const ScriptedPrimary&) = delete;
    // Empties PRIMARY on the seat.
    static void clear();

    struct State;

private:
    std::unique_ptr<State> state_;
    std::thread server_;
};

// The user's keyboard: a virtual keyboard of the test's own, alive for the
// whole test as a real one is (a headless seat without any keyboard gives no
// keyboard focus to the windows mapped then).
class SeatKeyboard {
public:
    SeatKeyboard();
    ~SeatKeyboard();
    SeatKeyboard(const SeatKeyboard&) = delete;
    SeatKeyboard& operator=(const SeatKeyboard&) = delete;
    // As a user still holding the shortcut's modifier.
    void holdShift(bool down);

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace parlevo::waylandtest
