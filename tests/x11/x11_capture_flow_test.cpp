// The host's own capture on a real X server: the selection read from the
// fixture, handed to the floating page, and the result pasted back into the
// window it came from; nothing selected said so, the user's clipboard as it was
// (run under tests/session.sh).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>

#include "bridge/operation_table.hpp"
#include "linux/glib_tasks.hpp"
#include "linux/x11/clipboard_watch.hpp"
#include "linux/x11/keystroke.hpp"
#include "linux/x11/selection.hpp"
#include "linux/x11/window_focus.hpp"
#include "services/capture_flow.hpp"
#include "support/fakes.hpp"
#include "x11_harness.hpp"

namespace parlevo::x11test {
namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::Not;

// On X11 the capture never falls back to what was copied beforehand.
struct UntouchedClipboard final : ports::Clipboard {
    void readText(std::function<void(Result<std::string>)>) override { ADD_FAILURE() << "the clipboard was read"; }
    void writeText(const std::string&) override { ADD_FAILURE() << "the clipboard was written"; }
};

struct Page final : bridge::EventSink {
    std::vector<json> events;
    void emit(const json& event) override { events.push_back(event); }
};

struct Answer final : bridge::Reply {
    std::optional<json>& value;
    explicit Answer(std::optional<json>& value) : value(value) {}
    void succeed(json answer) override { value = std::move(answer); }
    void fail(std::string message) override { ADD_FAILURE() << message; }
};

// Runs the main loop, where the capture's steps come back from the workers, until `done`.
bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds bound = 20s)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The capture on the real X11 ports and worker pool, as the app wires them.
struct Capture {
    linux_glib::GlibTaskRunner pool;
    services::SyntheticKeys synthetic{pool};
    // Windows that only open and close: the floating window's page is the test's.
    test::ClosableWindows factory;
    services::WindowRegistry windows{factory};
    test::GrantingKeys keys;
    UntouchedClipboard clipboard;
    bridge::Registry registry;
    services::SettingsRecord settings = [] {
        auto record = services::defaultSettings();
        record.provider = "openai";
        record.pasteInPlace = true;
        return record;
    }();
    std::shared_ptr<services::PasteTarget> pasteTarget = services::addPasteBackCommands(registry,
        {[] { return std::make_unique<x11::X11WindowFocus>(); }, [] { return std::make_unique<x11::XTestKeystrokeSender>(); },
            pool, synthetic});
    std::shared_ptr<services::CaptureFlow> flow = services::addCaptureFlow(registry,
        {
            .state = {.settings = [this] { return settings; },
                .keyStored = [](const std::string&) { return true; },
                .keyringProblem = [](const std::string&) { return std::optional<std::string>(); }},
            .capture = {[] { return std::make_unique<x11::X11SelectionSource>(); },
                [] { return std::make_unique<x11::XTestKeystrokeSender>(); },
                []() -> std::unique_ptr<ports::ClipboardWatch> { return x11::X11ClipboardWatch::start(); }, pool, synthetic},
            .focus = [] { return std::make_unique<x11::X11WindowFocus>(); },
            .pasteTarget = pasteTarget,
            .clipboard = clipboard,
            .route = [] { return ports::CaptureRoute::x11; },
            .windows = windows,
            .shortcuts = std::make_shared<services::ShortcutService>(keys),
            .showMainWindow = [] {},
            .openSettings = [] {},
            .later = [](std::chrono::milliseconds, std::function<void()>) {},
        });
    std::shared_ptr<Page> mainPage = std::make_shared<Page>();
    std::shared_ptr<Page> floatingPage = std::make_shared<Page>();

    std::optional<json> call(std::string_view name, std::string_view label, const std::shared_ptr<Page>& page)
    {
        std::optional<json> answer;
        (*registry.find(name))(bridge::Caller{std::string(label), page}, json::object(), std::make_unique<Answer>(answer));
        return answer;
    }
    // What the main view is told, or the floating page takes, once the capture has ended.
    json run()
    {
        call(bridge::operations::kCaptureListen, protocol::kMainLabel, mainPage);
        flow->capture();
        const bool ended = pumpUntil([&] { return factory.made > 0 || !mainPage->events.empty(); });
        EXPECT_TRUE(ended) << "the capture never ended";
        if (!mainPage->events.empty())
            return mainPage->events.front();
        return call(bridge::operations::kCaptureTake, protocol::kFloatingLabel, floatingPage).value_or(json());
    }
};

using CaptureFlow = OnDisplay;

TEST_F(CaptureFlow, HandsTheSelectionToTheFloatingPageAndItsResultGoesBackIntoThatWindow)
{
    SelectionFixture source({.text = "Their going home", .logText = true});
    const ClipboardHolding earlier("the user's words");
    Capture capture;
    EXPECT_EQ(capture.run(), (json{{"text", "Their going home"}, {"actionId", nullptr}}));
    // The selection was read as it stood: no keystroke, the user's clipboard as it was.
    EXPECT_THAT(presses(source.keyLog()), Not(Contains("Insert Control")));
    EXPECT_EQ(clipboardText(), "the user's words");

    // The user works in the floating window (here another application), then the result goes back.
    SelectionFixture elsewhere({.text = "elsewhere", .select = "none"});
    const ClipboardHolding result("They're going home");
    const auto pasted = capturetest::callThrough(capture.registry, "paste_in_place");
    ASSERT_TRUE(pasted.ok) << pasted.value;
    EXPECT_TRUE(eventually([&] { return source.text() == "They're going home"; })) << ::testing::PrintToString(source.keyLog());
}

TEST_F(CaptureFlow, NothingSelectedIsSaidAndLeavesTheClipboardAsItWas)
{
    const ClipboardHolding earlier("the user's words");
    SelectionFixture source({.select = "none"});
    Capture capture;
    EXPECT_EQ(capture.run(), (json{{"type", bridge::events::kCaptureNotice}, {"payload", {{"kind", "noTextCaptured"}}}}));
    // The copy keystroke went to the application, and brought nothing.
    EXPECT_THAT(presses(source.keyLog()), Contains("Insert Control"));
    EXPECT_EQ(clipboardText(), "the user's words");
    EXPECT_EQ(capture.factory.made, 0);
}

} // namespace
} // namespace parlevo::x11test
