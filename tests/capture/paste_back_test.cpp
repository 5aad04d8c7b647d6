// Pasting a result back where the text came from, on fake focus and keystroke ports.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "bridge/permissions.hpp"
#include "command_call.hpp"
#include "fakes.hpp"
#include "services/paste_back.hpp"

namespace parlevo {
namespace {

using ports::FocusMiss;
using ports::PasteKeystroke;
using ports::SourceWindow;

TEST(PasteKeystroke, TerminalsGetTheirOwnKeystrokeWhateverTheCase)
{
    const std::pair<const char*, std::optional<PasteKeystroke>> cases[] = {
        {"Gnome-terminal", PasteKeystroke::ControlShiftV},
        {"konsole", PasteKeystroke::ControlShiftV},
        {"org.gnome.Console", PasteKeystroke::ControlShiftV},
        {"kitty", PasteKeystroke::ControlShiftV},
        {"Alacritty", PasteKeystroke::ControlShiftV},
        {"foot", PasteKeystroke::ControlShiftV},
        {"XTerm", std::nullopt},
        {"URxvt", std::nullopt},
        {"Gedit", PasteKeystroke::ControlV},
        {"firefox", PasteKeystroke::ControlV},
        {"Gnome-terminal-preferences", PasteKeystroke::ControlV},
        {"", PasteKeystroke::ControlV},
    };
    for (const auto& [appClass, keystroke] : cases)
        EXPECT_EQ(services::pasteKeystrokeFor(appClass), keystroke) << appClass;
}

// What the focus port was asked and how it answers.
struct FocusScript {
    Result<SourceWindow, FocusMiss> active = SourceWindow{0x2a00007, "Gedit"};
    Result<void, FocusMiss> refocus{};
    std::vector<SourceWindow> refocused;
};

class FakeFocus final : public ports::WindowFocus {
public:
    explicit FakeFocus(std::shared_ptr<FocusScript> script) : script_(std::move(script)) {}
    Result<SourceWindow, FocusMiss> active() override { return script_->active; }
    Result<void, FocusMiss> refocus(const SourceWindow& window) override
    {
        script_->refocused.push_back(window);
        return script_->refocus;
    }

private:
    std::shared_ptr<FocusScript> script_;
};

// Hands out one keystroke sender and keeps an eye on it.
class SharedSender final : public ports::KeystrokeSender {
public:
    explicit SharedSender(std::shared_ptr<fakes::FakeKeystrokeSender> inner) : inner_(std::move(inner)) {}
    bool available() override { return inner_->available(); }
    Result<void, ports::KeystrokeFailure> sendCopy() override { return inner_->sendCopy(); }
    Result<void, ports::KeystrokeFailure> sendPaste(PasteKeystroke keystroke) override { return inner_->sendPaste(keystroke); }

private:
    std::shared_ptr<fakes::FakeKeystrokeSender> inner_;
};

class Answer final : public bridge::Reply {
public:
    explicit Answer(std::shared_ptr<std::optional<nlohmann::json>> into) : into_(std::move(into)) {}
    void succeed(nlohmann::json value) override { *into_ = std::move(value); }
    void fail(std::string message) override { *into_ = nlohmann::json{{"failed", std::move(message)}}; }

private:
    std::shared_ptr<std::optional<nlohmann::json>> into_;
};

struct PasteHost {
    std::shared_ptr<FocusScript> focus = std::make_shared<FocusScript>();
    std::shared_ptr<fakes::FakeKeystrokeSender> keys = std::make_shared<fakes::FakeKeystrokeSender>();
    fakes::QueuedTasks tasks;
    services::SyntheticKeys synthetic{tasks};
    bridge::Registry registry;
    bridge::Dispatcher dispatcher{capturetest::kCommandPermissions, registry};

    PasteHost()
    {
        services::addPasteBackCommands(registry,
            {[script = focus] { return std::make_unique<FakeFocus>(script); },
                [inner = keys] { return std::make_unique<SharedSender>(inner); }, tasks, synthetic});
    }

    // The command's answer: its value, or {"failed": message}.
    nlohmann::json call(const std::string& name, const std::string& window = "floating")
    {
        auto answer = std::make_shared<std::optional<nlohmann::json>>();
        dispatcher.dispatch({window, {}}, nlohmann::json{{"name", name}}.dump(),
            std::make_unique<Answer>(answer));
        EXPECT_FALSE(answer->has_value()) << name << " answered before its worker ran";
        auto spawned = std::move(tasks.spawned);
        tasks.spawned.clear();
        for (auto& task : spawned)
            task();
        return answer->value_or(nlohmann::json("no answer"));
    }
};

nlohmann::json failed(const std::string& message)
{
    return {{"failed", message}};
}

TEST(PasteInPlace, GoesBackToTheRememberedWindowAndPastesWithItsKeystroke)
{
    for (const auto& [appClass, keystroke] : {std::pair{"Gedit", PasteKeystroke::ControlV},
             std::pair{"Gnome-terminal", PasteKeystroke::ControlShiftV}}) {
        PasteHost host;
        const SourceWindow source{0x3c00004, appClass};
        host.focus->active = source;
        EXPECT_EQ(host.call("remember_paste_target", "main"), nullptr);
        // Another window has the focus by the time the result is ready.
        host.focus->active = SourceWindow{0x1, "Parlevo"};
        EXPECT_EQ(host.call("paste_in_place"), nullptr);
        EXPECT_EQ(host.focus->refocused, std::vector{source});
        EXPECT_EQ(host.keys->pastes, std::vector{keystroke});
    }
}

TEST(PasteInPlace, SaysWhyNothingWasPastedAndSendsNothingThen)
{
    struct Case {
        const char* what;
        Result<void, FocusMiss> refocus;
        const char* appClass;
        Result<void, ports::KeystrokeFailure> sent;
        std::string message;
        bool keystrokeTried;
    };
    const std::string withCtrlV = ". The result is on the clipboard: paste it with Ctrl+V.";
    const Case cases[] = {
        {"window closed", FocusMiss::Gone, "Gedit", {}, "The window the text came from has been closed" + withCtrlV, false},
        {"focus refused", FocusMiss::Refused, "Gedit", {},
            "The window the text came from did not take the focus back" + withCtrlV, false},
        {"no focus control", FocusMiss::Unavailable, "Gedit", {},
            "This desktop does not let Parlevo switch back to the window the text came from" + withCtrlV, false},
        {"terminal closed", FocusMiss::Gone, "Gnome-terminal", {},
            "The window the text came from has been closed. The result is on the clipboard: paste it with Ctrl+Shift+V.",
            false},
        // Ctrl+V, Ctrl+Shift+V and the clipboard are nothing to xterm: it pastes the selection.
        {"selection-only terminal", {}, "XTerm", {},
            "This terminal pastes only the selected text, not the clipboard. Select the result in Parlevo, then paste it "
            "in the terminal with the middle mouse button or Shift+Insert.",
            false},
        {"no keystrokes", {}, "Gedit", ports::KeystrokeFailure::Unavailable,
            "Parlevo cannot send keystrokes on this desktop" + withCtrlV, true},
        {"no paste key", {}, "Gedit", ports::KeystrokeFailure::NoCopyKey,
            "The keyboard has no key the paste keystroke needs" + withCtrlV, true},
    };
    for (const auto& each : cases) {
        PasteHost host;
        host.focus->active = SourceWindow{7, each.appClass};
        host.focus->refocus = each.refocus;
        host.keys->pasteResult = each.sent;
        ASSERT_EQ(host.call("remember_paste_target", "main"), nullptr) << each.what;
        EXPECT_EQ(host.call("paste_in_place"), failed(each.message)) << each.what;
        EXPECT_EQ(host.keys->pastes.size(), each.keystrokeTried ? 1u : 0u) << each.what;
    }
}

TEST(PasteInPlace, WhereNoKeystrokeCanBeSentSaysSoWhateverElseIsMissing)
{
    const std::pair<std::optional<SourceWindow>, std::string> cases[] = {
        {std::nullopt, "The result is on the clipboard: paste it with Ctrl+V."},
        {SourceWindow{7, "Gnome-terminal"}, "The result is on the clipboard: paste it with Ctrl+Shift+V."},
    };
    for (const auto& [source, how] : cases) {
        PasteHost host;
        host.keys->canSend = false;
        if (source)
            host.focus->active = *source;
        else
            host.focus->active = FocusMiss::Unavailable;
        (void)host.call("remember_paste_target", "main");
        EXPECT_EQ(host.call("paste_in_place"),
            failed("This desktop does not let Parlevo type the paste keystroke into another application. " + how));
        EXPECT_TRUE(host.focus->refocused.empty());
        EXPECT_TRUE(host.keys->pastes.empty());
    }
}

TEST(PasteInPlace, NeverPastesIntoAWindowAnEarlierCaptureCameFrom)
{
    PasteHost host;
    EXPECT_EQ(host.call("paste_in_place"),
        failed("Parlevo does not know which window the text came from. The result is on the clipboard: paste it with Ctrl+V."));

    ASSERT_EQ(host.call("remember_paste_target", "main"), nullptr);
    // The next capture finds no application window in front.
    host.focus->active = FocusMiss::NoWindow;
    EXPECT_EQ(host.call("remember_paste_target", "main"),
        failed("No application window had the focus when the text was captured"));
    EXPECT_EQ(host.call("paste_in_place"),
        failed("Parlevo does not know which window the text came from. The result is on the clipboard: paste it with Ctrl+V."));
    EXPECT_TRUE(host.focus->refocused.empty());
    EXPECT_TRUE(host.keys->pastes.empty());
}

} // namespace
} // namespace parlevo
