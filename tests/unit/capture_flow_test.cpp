// The host's capture on fakes below the ports: which dialog the main view is
// told to show for each way a capture ends without text, the text handed to
// the floating page exactly once, the spare floating window, the paste target,
// and the shortcuts the host holds itself.
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/operation_table.hpp"
#include "bridge/protocol.hpp"
#include "services/capture_flow.hpp"
#include "support/fakes.hpp"

namespace {

using nlohmann::json;
using namespace parlevo;
using namespace std::chrono_literals;
using ports::SelectionMiss;

// What happened below the ports, in order.
using Journal = std::vector<std::string>;

class FakeWindow final : public test::IdleWindow {
public:
    FakeWindow(std::string label, ports::WindowLifecycle& lifecycle, Journal& journal)
        : IdleWindow(std::move(label), lifecycle), journal_(journal)
    {
    }
    void present() override { journal_.push_back("present " + label()); }
    void show() override { journal_.push_back("show " + label()); }
    void setAlwaysOnTop(bool on) override { journal_.push_back(std::string(on ? "keep above " : "let down ") + label()); }
    void close() override
    {
        journal_.push_back("close " + label());
        IdleWindow::close();
    }

private:
    Journal& journal_;
};

struct FakeWindows final : ports::WindowFactory {
    Journal& journal;
    bool refuseFloating = false;
    explicit FakeWindows(Journal& journal) : journal(journal) {}

    Result<std::unique_ptr<ports::HostWindow>> make(
        const context::WindowDefinition& definition, ports::WindowLifecycle& lifecycle) override
    {
        if (refuseFloating && definition.label == protocol::kFloatingLabel)
            return fail("no more windows");
        journal.push_back("make " + definition.label + (definition.visible ? "" : " hidden"));
        return std::unique_ptr<ports::HostWindow>(std::make_unique<FakeWindow>(definition.label, lifecycle, journal));
    }
};

// Grabs succeed unless told otherwise; kept for the test to press.
struct FakeKeys final : ports::KeyGrabber {
    std::map<std::string, std::function<void(bool)>> grabbed;
    std::map<std::string, ports::GrabFailure> refusals;
    std::vector<std::string> grabs; // every grab asked, in order
    std::vector<std::string> releases;
    std::vector<bool> pauses;

    Result<void, ports::GrabFailure> grab(const std::string& accelerator, std::function<void(bool)> pressed) override
    {
        grabs.push_back(accelerator);
        if (const auto refusal = refusals.find(accelerator); refusal != refusals.end())
            return refusal->second;
        grabbed[accelerator] = std::move(pressed);
        return {};
    }
    void release(const std::string& accelerator) override
    {
        releases.push_back(accelerator);
        grabbed.erase(accelerator);
    }
    void setPaused(bool paused) override { pauses.push_back(paused); }

    void press(const std::string& accelerator)
    {
        const auto pressed = grabbed.at(accelerator);
        pressed(true);
        pressed(false);
    }
};

// Work waits until the test runs it; the main thread is the test's own.
struct QueuedTasks final : ports::TaskRunner {
    std::deque<std::function<void()>> queued;
    void spawn(std::function<void()> work) override { queued.push_back(std::move(work)); }
    void onMainThread(std::function<void()> work) override { queued.push_back(std::move(work)); }
    void runAll()
    {
        while (!queued.empty()) {
            auto work = std::move(queued.front());
            queued.pop_front();
            work();
        }
    }
};

struct FakeClipboard final : ports::Clipboard {
    Result<std::string> text = fail("The clipboard holds no text");
    void readText(std::function<void(Result<std::string>)> done) override { done(text); }
    void writeText(const std::string&) override { ADD_FAILURE() << "a capture wrote to the clipboard"; }
};

// The desktop hands the selection to the window that has the keyboard focus:
// answers come from the loop, as the port promises.
struct FakeFocusedSelection final : ports::FocusedSelection {
    Journal& journal;
    ports::TaskRunner& loop;
    bool focusGiven = true;
    // Kept instead of answered, for a test to answer by hand.
    bool holdFocus = false;
    std::function<void(bool)> heldFocus;
    std::chrono::milliseconds bound{};
    Result<std::string> selected = std::string("selected in the focused window");
    FakeFocusedSelection(Journal& journal, ports::TaskRunner& loop) : journal(journal), loop(loop) {}

    void whenFocused(ports::HostWindow& window, std::chrono::milliseconds limit, std::function<void(bool)> done) override
    {
        journal.push_back("wait for the focus of " + window.label());
        bound = limit;
        if (holdFocus)
            heldFocus = std::move(done);
        else
            loop.onMainThread([done = std::move(done), given = focusGiven] { done(given); });
    }
    void readSelected(std::function<void(Result<std::string>)> done) override
    {
        journal.push_back("read what the focused window is offered");
        loop.onMainThread([done = std::move(done), selected = selected] { done(selected); });
    }
};

struct Page final : bridge::EventSink {
    std::vector<json> events;
    void emit(const json& event) override { events.push_back(event); }
    std::vector<json> of(std::string_view type) const
    {
        std::vector<json> payloads;
        for (const auto& event : events)
            if (event["type"] == type)
                payloads.push_back(event["payload"]);
        return payloads;
    }
};

struct Answer final : bridge::Reply {
    std::optional<json>& value;
    explicit Answer(std::optional<json>& value) : value(value) {}
    void succeed(json answer) override { value = std::move(answer); }
    void fail(std::string message) override { ADD_FAILURE() << message; }
};

using services::SettingsRecord;

// The host with its capture, every port a fake.
struct Host {
    Journal journal;
    FakeWindows factory{journal};
    services::WindowRegistry windows{factory};
    FakeKeys keys;
    std::shared_ptr<services::ShortcutService> shortcuts = services::makeShortcutService(keys, windows);
    QueuedTasks tasks;
    services::SyntheticKeys synthetic{tasks};
    FakeClipboard clipboard;
    FakeFocusedSelection focusedSelection{journal, tasks};
    bridge::Registry registry;

    // The host's state.
    SettingsRecord settings = [] {
        auto record = services::defaultSettings();
        record.provider = "openai";
        return record;
    }();
    std::map<std::string, bool> keyStored = {{"openai", true}, {"gemini", true}};
    std::optional<std::string> keyringProblem;
    bool settled = true;
    std::vector<std::function<void()>> waitingForKeys;
    std::function<void()> settingsChanged;

    // The desktop.
    ports::CaptureRoute route = ports::CaptureRoute::x11;
    // The shortcuts an entry of the desktop's own runs Parlevo on.
    std::set<std::string> desktopEntries;
    std::function<Result<std::string, SelectionMiss>()> selection = [] { return std::string("selected words"); };
    bool canSend = true;
    bool watched = true;
    Result<std::string, SelectionMiss> copied = SelectionMiss::NothingSelected;
    int copiesSent = 0;
    Result<ports::SourceWindow, ports::FocusMiss> focused = ports::SourceWindow{7, "mousepad"};
    std::shared_ptr<services::PasteTarget> pasteTarget = std::make_shared<services::PasteTarget>();

    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> delays;
    int mainShown = 0;
    int settingsOpened = 0;
    std::shared_ptr<services::CaptureFlow> flow;

    void start()
    {
        flow = services::addCaptureFlow(registry, parts());
    }

    services::CaptureFlowParts parts()
    {
        return {
            .state = {
                .settings = [this] { return settings; },
                .keyStored = [this](const std::string& provider) { return keyStored[provider]; },
                .keyringProblem = [this](const std::string&) { return keyringProblem; },
                .whenSettled = [this](std::function<void()> then) {
                    if (settled)
                        then();
                    else
                        waitingForKeys.push_back(std::move(then));
                },
                .onSettingsChanged = [this](std::function<void()> changed) { settingsChanged = std::move(changed); },
            },
            .capture = {
                .selection = [this] { return std::make_unique<Selection>(*this); },
                .keystrokes = [this] { return std::make_unique<Keystrokes>(*this); },
                .clipboardWatch = [this]() -> std::unique_ptr<ports::ClipboardWatch> {
                    return watched ? std::make_unique<Watch>(*this) : nullptr;
                },
                .tasks = tasks,
                .synthetic = synthetic,
            },
            .focus = [this] { return std::make_unique<Focus>(*this); },
            .pasteTarget = pasteTarget,
            .clipboard = clipboard,
            .focusedSelection = &focusedSelection,
            .route = [this] { return route; },
            .windows = windows,
            .shortcuts = shortcuts,
            .showMainWindow = [this] { ++mainShown; },
            .openSettings = [this] { ++settingsOpened; },
            .later = [this](std::chrono::milliseconds pause, std::function<void()> work) {
                delays.emplace_back(pause, std::move(work));
            },
            .desktopHolds = [this](const std::string& shortcut) { return desktopEntries.contains(shortcut); },
        };
    }

    struct Selection final : ports::SelectionSource {
        Host& host;
        explicit Selection(Host& host) : host(host) {}
        Result<std::string, SelectionMiss> read() override
        {
            host.journal.push_back("read selection");
            return host.selection();
        }
    };
    struct Keystrokes final : ports::KeystrokeSender {
        Host& host;
        explicit Keystrokes(Host& host) : host(host) {}
        bool available() override { return host.canSend; }
        Result<void, ports::KeystrokeFailure> sendCopy() override
        {
            ++host.copiesSent;
            return {};
        }
        Result<void, ports::KeystrokeFailure> sendPaste(ports::PasteKeystroke) override { return {}; }
    };
    struct Watch final : ports::ClipboardWatch {
        Host& host;
        explicit Watch(Host& host) : host(host) {}
        Result<std::string, SelectionMiss> copied(std::chrono::milliseconds) override { return host.copied; }
    };
    struct Focus final : ports::WindowFocus {
        Host& host;
        explicit Focus(Host& host) : host(host) {}
        Result<ports::SourceWindow, ports::FocusMiss> active() override
        {
            host.journal.push_back("note the focused window");
            return host.focused;
        }
        Result<void, ports::FocusMiss> refocus(const ports::SourceWindow&) override { return {}; }
    };

    std::optional<json> call(std::string_view name, const std::string& label, const std::shared_ptr<Page>& page)
    {
        std::optional<json> answer;
        const auto* handler = registry.find(name);
        EXPECT_NE(handler, nullptr) << name;
        if (handler)
            (*handler)(bridge::Caller{label, page}, json::object(), std::make_unique<Answer>(answer));
        return answer;
    }
    std::optional<json> take(const std::shared_ptr<Page>& page)
    {
        return call(bridge::operations::kCaptureTake, std::string(protocol::kFloatingLabel), page);
    }
    std::optional<json> listen(const std::shared_ptr<Page>& page)
    {
        return call(bridge::operations::kCaptureListen, std::string(protocol::kMainLabel), page);
    }

    // A press of the capture shortcut, run to its end.
    void capture()
    {
        keys.press("<Control><Shift>G");
        tasks.runAll();
    }
    void runDelays()
    {
        auto due = std::exchange(delays, {});
        for (auto& [pause, work] : due)
            work();
    }
    void changeSettings(const std::function<void(SettingsRecord&)>& change)
    {
        change(settings);
        settingsChanged();
    }
};

const json kNoAction = nullptr;

json arrival(const std::string& text, const json& actionId = kNoAction)
{
    return {{"text", text}, {"actionId", actionId}};
}

json notice(const char* kind)
{
    return {{"kind", kind}};
}

TEST(CaptureNotices, SayWhichDialogTheMainViewShowsForEachCaptureWithoutText)
{
    struct Row {
        const char* name;
        std::function<void(Host&)> setUp;
        // The notice's payload, or the text the floating page got.
        std::variant<json, std::string> outcome;
        bool settingsOpened = false;
        int copiesSent = 0;
    };
    const Row rows[] = {
        {"a selection", [](Host&) {}, std::string("selected words")},
        {"no server for the user's own provider",
            [](Host& host) {
                host.settings.provider = "compatible";
                host.settings.compatible.baseUrl = " \t";
            },
            notice("serverRequired"), true},
        {"the user's own server needs no key",
            [](Host& host) {
                host.settings.provider = "compatible";
                host.settings.compatible.baseUrl = "http://127.0.0.1:11434/v1";
            },
            std::string("selected words")},
        {"no key", [](Host& host) { host.keyStored["openai"] = false; }, notice("keyRequired"), true},
        {"no key for the provider in force",
            [](Host& host) {
                host.settings.provider = "gemini";
                host.keyStored["gemini"] = false;
            },
            notice("keyRequired"), true},
        {"a keyring that could not be read",
            [](Host& host) {
                host.keyStored["openai"] = false;
                host.keyringProblem = "The keyring is locked";
            },
            json{{"kind", "keyringUnavailable"}, {"reason", "The keyring is locked"}}},
        {"a selection too large", [](Host& host) { host.selection = [] { return SelectionMiss::TooLarge; }; },
            notice("tooLarge")},
        {"a selection of white space only",
            [](Host& host) { host.selection = [] { return std::string(" \n\t\xC2\xA0\xE3\x80\x80"); }; },
            notice("noTextSelected")},
        {"nothing selected and nothing copied", [](Host& host) { host.selection = [] { return SelectionMiss::NothingSelected; }; },
            notice("noTextCaptured"), false, 1},
        {"an empty selection, then a copy",
            [](Host& host) {
                host.selection = [] { return std::string(); };
                host.copied = std::string("copied words");
            },
            std::string("copied words"), false, 1},
        {"a copy too large",
            [](Host& host) {
                host.selection = [] { return SelectionMiss::OtherApplication; };
                host.copied = SelectionMiss::TooLarge;
            },
            notice("tooLarge"), false, 1},
        {"a copy of white space only",
            [](Host& host) {
                host.selection = [] { return SelectionMiss::NothingSelected; };
                host.copied = std::string("  ");
            },
            notice("noTextCaptured"), false, 1},
        {"no copy keystroke under X11",
            [](Host& host) {
                host.selection = [] { return SelectionMiss::NothingSelected; };
                host.canSend = false;
                host.clipboard.text = std::string("copied beforehand");
            },
            notice("copyKeystrokeFailed")},
        {"no way to see a copy on Wayland: what was copied beforehand",
            [](Host& host) {
                host.route = ports::CaptureRoute::waylandPortal;
                host.selection = [] { return SelectionMiss::NoDesktop; };
                host.watched = false;
                host.clipboard.text = std::string("copied beforehand");
            },
            std::string("copied beforehand")},
        {"nothing copied beforehand on Wayland",
            [](Host& host) {
                host.route = ports::CaptureRoute::waylandDataControl;
                host.selection = [] { return SelectionMiss::NothingSelected; };
                host.canSend = false;
                host.clipboard.text = std::string("\n");
            },
            notice("copyFirst")},
        {"no text on the clipboard on Wayland",
            [](Host& host) {
                host.route = ports::CaptureRoute::waylandPortal;
                host.selection = [] { return SelectionMiss::NothingSelected; };
                host.watched = false;
            },
            notice("copyFirst")},
        {"no floating window", [](Host& host) { host.factory.refuseFloating = true; }, notice("windowFailed")},
        // Without data control: what the focused floating window is offered, never the clipboard.
        {"the focused window's selection",
            [](Host& host) {
                host.route = ports::CaptureRoute::waylandCustomShortcut;
                host.clipboard.text = std::string("copied beforehand");
            },
            std::string("selected in the focused window")},
        {"the floating window never gets the focus",
            [](Host& host) {
                host.route = ports::CaptureRoute::waylandCustomShortcut;
                host.focusedSelection.focusGiven = false;
            },
            notice("noTextCaptured")},
        {"nothing selected when the floating window has the focus, something copied beforehand",
            [](Host& host) {
                host.route = ports::CaptureRoute::waylandCustomShortcut;
                host.focusedSelection.selected = fail("Nothing is selected");
                host.clipboard.text = std::string("copied beforehand");
            },
            notice("noTextCaptured")},
        {"an empty selection offered to the focused window",
            [](Host& host) {
                host.route = ports::CaptureRoute::waylandCustomShortcut;
                host.focusedSelection.selected = std::string();
            },
            notice("noTextCaptured")},
        {"white space offered to the focused window",
            [](Host& host) {
                host.route = ports::CaptureRoute::waylandCustomShortcut;
                host.focusedSelection.selected = std::string(" \n ");
            },
            notice("noTextSelected")},
        {"too much offered to the focused window",
            [](Host& host) {
                host.route = ports::CaptureRoute::waylandCustomShortcut;
                host.focusedSelection.selected = std::string(ports::kMaxSelectionBytes + 1, 'a');
            },
            notice("tooLarge")},
        {"bytes offered to the focused window that are not UTF-8",
            [](Host& host) {
                host.route = ports::CaptureRoute::waylandCustomShortcut;
                host.focusedSelection.selected = std::string("caf\xE9");
            },
            notice("noTextCaptured")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Host host;
        row.setUp(host);
        host.start();
        const auto mainPage = std::make_shared<Page>();
        host.listen(mainPage);
        host.capture();

        EXPECT_EQ(host.settingsOpened, row.settingsOpened ? 1 : 0);
        EXPECT_EQ(host.copiesSent, row.copiesSent);
        const auto floatingPage = std::make_shared<Page>();
        if (const auto* text = std::get_if<std::string>(&row.outcome)) {
            EXPECT_TRUE(mainPage->of(bridge::events::kCaptureNotice).empty());
            EXPECT_EQ(host.mainShown, 0);
            EXPECT_EQ(host.take(floatingPage), arrival(*text));
        } else {
            EXPECT_EQ(mainPage->of(bridge::events::kCaptureNotice), std::vector<json>{std::get<json>(row.outcome)});
            // The window that says it may be kept in the background.
            EXPECT_EQ(host.mainShown, 1);
            EXPECT_EQ(host.windows.find(protocol::kFloatingLabel), nullptr);
            EXPECT_EQ(host.take(floatingPage), json(nullptr));
        }
    }
}

TEST(CaptureNotices, OneSaidWhileNoMainViewListensWaitsForTheNextOne)
{
    Host host;
    host.keyStored["openai"] = false;
    host.start();
    host.capture();
    EXPECT_EQ(host.mainShown, 1);

    const auto mainPage = std::make_shared<Page>();
    // The view learns the shortcuts' states, then hears the notice once.
    const auto states = host.listen(mainPage);
    ASSERT_TRUE(states);
    EXPECT_EQ((*states)["capture"], (json{{"shortcut", protocol::kCaptureShortcut}, {"state", "bound"}, {"holder", "parlevo"}}));
    EXPECT_EQ(mainPage->of(bridge::events::kCaptureNotice), std::vector<json>{notice("keyRequired")});
    host.listen(mainPage);
    EXPECT_EQ(mainPage->of(bridge::events::kCaptureNotice).size(), 1u);

    // `parlevo --show` with no floating window open.
    host.flow->showAssistant();
    EXPECT_EQ(mainPage->of(bridge::events::kCaptureNotice), (std::vector<json>{notice("keyRequired"), notice("noFloatingWindow")}));
    EXPECT_EQ(host.mainShown, 2);
}

TEST(CaptureRun, WaitsForTheKeysReadAtStartAndTakesTheSettingsOfThatMoment)
{
    Host host;
    host.settled = false;
    host.keyStored["openai"] = false;
    host.start();
    const auto mainPage = std::make_shared<Page>();
    host.listen(mainPage);
    host.capture();
    EXPECT_TRUE(mainPage->events.empty());
    EXPECT_EQ(std::ranges::count(host.journal, "read selection"), 0);

    // The key was in the keyring after all.
    host.keyStored["openai"] = true;
    for (auto& then : std::exchange(host.waitingForKeys, {}))
        then();
    host.tasks.runAll();
    EXPECT_TRUE(mainPage->of(bridge::events::kCaptureNotice).empty());
    EXPECT_EQ(host.take(std::make_shared<Page>()), arrival("selected words"));
}

TEST(CaptureRun, OneAtATimeAndNotWhileTheSettingsRecordKeys)
{
    Host host;
    host.start();
    host.keys.press("<Control><Shift>G");
    // Pressed again while the selection is still being read: dropped.
    host.keys.press("<Control><Shift>G");
    host.flow->capture();
    host.tasks.runAll();
    EXPECT_EQ(std::ranges::count(host.journal, "read selection"), 1);
    EXPECT_EQ(std::ranges::count(host.journal, "make floating"), 1);

    // Recording keys in the settings: `parlevo --capture` and `--show` are dropped too.
    host.shortcuts->setPaused(true, std::string(protocol::kMainLabel));
    EXPECT_EQ(host.keys.pauses, std::vector<bool>{true});
    host.flow->capture();
    host.flow->showAssistant();
    host.tasks.runAll();
    EXPECT_EQ(std::ranges::count(host.journal, "read selection"), 1);
    EXPECT_EQ(std::ranges::count(host.journal, "present floating"), 0);

    host.shortcuts->setPaused(false, std::string(protocol::kMainLabel));
    host.flow->capture();
    host.tasks.runAll();
    EXPECT_EQ(std::ranges::count(host.journal, "read selection"), 2);
}

TEST(CaptureRun, ClosesTheLastWindowAndNotesThePasteTargetBeforeTheFloatingWindowTakesTheFocus)
{
    Host host;
    host.settings.pasteInPlace = true;
    host.start();
    host.capture();
    host.capture();
    const Journal expected = {
        "note the focused window", "read selection", "make floating",
        // The earlier capture's window goes first: the selection is the user's application's.
        "close floating", "note the focused window", "read selection", "make floating",
    };
    EXPECT_EQ(host.journal, expected);
    EXPECT_EQ(host.pasteTarget->get(), (ports::SourceWindow{7, "mousepad"}));

    // A capture whose window is unknown, or made with paste in place off, pastes into no earlier window.
    host.focused = ports::FocusMiss::NoWindow;
    host.capture();
    EXPECT_EQ(host.pasteTarget->get(), std::nullopt);
    host.focused = ports::SourceWindow{8, "kate"};
    host.capture();
    ASSERT_TRUE(host.pasteTarget->get());
    host.settings.pasteInPlace = false;
    host.journal.clear();
    host.capture();
    EXPECT_EQ(host.pasteTarget->get(), std::nullopt);
    EXPECT_EQ(std::ranges::count(host.journal, "note the focused window"), 0);
}

TEST(CaptureRun, WithoutDataControlTheFloatingWindowTakesTheFocusBeforeTheSelectionIsRead)
{
    Host host;
    host.route = ports::CaptureRoute::waylandCustomShortcut;
    host.settings.pasteInPlace = true;
    host.start();
    host.capture();
    host.capture();
    const Journal expected = {
        "note the focused window", "make floating", "wait for the focus of floating", "read what the focused window is offered",
        // The earlier capture's window goes before the user's application is noted.
        "close floating", "note the focused window", "make floating", "wait for the focus of floating",
        "read what the focused window is offered",
    };
    EXPECT_EQ(host.journal, expected);
    EXPECT_EQ(host.focusedSelection.bound, services::kFocusBound);
    EXPECT_EQ(host.take(std::make_shared<Page>()), arrival("selected in the focused window"));
}

TEST(CaptureRun, AFloatingWindowClosedWhileItWaitsForTheFocusEndsTheCaptureWithoutAWord)
{
    Host host;
    host.route = ports::CaptureRoute::waylandCustomShortcut;
    host.focusedSelection.holdFocus = true;
    host.start();
    const auto mainPage = std::make_shared<Page>();
    host.listen(mainPage);
    host.capture();
    ASSERT_TRUE(host.focusedSelection.heldFocus);
    // A press meanwhile is dropped: the capture still runs.
    host.capture();
    EXPECT_EQ(std::ranges::count(host.journal, "make floating"), 1);

    host.windows.find(protocol::kFloatingLabel)->close();
    std::exchange(host.focusedSelection.heldFocus, {})(false);
    host.tasks.runAll();
    EXPECT_TRUE(mainPage->of(bridge::events::kCaptureNotice).empty());
    EXPECT_EQ(host.mainShown, 0);
    EXPECT_EQ(std::ranges::count(host.journal, "read what the focused window is offered"), 0);

    // The next press runs a capture of its own.
    host.focusedSelection.holdFocus = false;
    host.capture();
    EXPECT_EQ(host.take(std::make_shared<Page>()), arrival("selected in the focused window"));
}

TEST(CaptureHandOver, TheSparesListeningPageGetsTheTextOnceAndNoOtherPage)
{
    Host host;
    host.start();
    const auto mainPage = std::make_shared<Page>();
    host.listen(mainPage);
    // The first spare, once the main window is up.
    ASSERT_EQ(host.delays.size(), 1u);
    EXPECT_EQ(host.delays.front().first, services::kPrepareAfterStart);
    host.runDelays();
    EXPECT_EQ(host.journal, Journal{"make floating hidden"});

    const auto spare = std::make_shared<Page>();
    EXPECT_EQ(host.take(spare), json(nullptr));
    host.capture();
    // The spare shown, not a window made; its page hears the text at once, and only it.
    EXPECT_EQ(host.journal, (Journal{"make floating hidden", "read selection", "present floating"}));
    EXPECT_EQ(spare->of(bridge::events::kCaptureArrived), std::vector<json>{arrival("selected words")});
    EXPECT_EQ(host.take(spare), json(nullptr));
    EXPECT_EQ(host.take(std::make_shared<Page>()), json(nullptr));

    // The next spare after a pause; its page gets the next capture, the shown one's page nothing.
    ASSERT_EQ(host.delays.size(), 1u);
    EXPECT_EQ(host.delays.front().first, services::kPrepareAfterCapture);
    host.runDelays();
    const auto next = std::make_shared<Page>();
    EXPECT_EQ(host.take(next), json(nullptr));
    host.selection = [] { return std::string("second"); };
    host.capture();
    EXPECT_EQ(next->of(bridge::events::kCaptureArrived), std::vector<json>{arrival("second")});
    EXPECT_EQ(spare->of(bridge::events::kCaptureArrived).size(), 1u);
    EXPECT_EQ(std::ranges::count(host.journal, "close floating"), 1);
}

TEST(CaptureHandOver, AWindowStillLoadingTakesItsTextWhenItAsksAndNoSpareComesBetween)
{
    Host host;
    host.start();
    host.capture();
    EXPECT_EQ(host.journal.back(), "make floating");

    // The spare would be due now; its page could ask before the shown window's: it waits.
    host.runDelays();
    EXPECT_EQ(std::ranges::count(host.journal, "make floating hidden"), 0);

    const auto page = std::make_shared<Page>();
    EXPECT_EQ(host.take(page), arrival("selected words"));
    EXPECT_EQ(host.journal.back(), "make floating hidden");
    const auto spare = std::make_shared<Page>();
    EXPECT_EQ(host.take(spare), json(nullptr));
    // Asked again after the spare's (its page reloaded): nothing, and it is no spare for the next capture.
    EXPECT_EQ(host.take(page), json(nullptr));
    host.selection = [] { return std::string("second"); };
    host.capture();
    EXPECT_TRUE(page->events.empty());
    EXPECT_EQ(spare->of(bridge::events::kCaptureArrived), std::vector<json>{arrival("second")});
}

TEST(CaptureHandOver, TextWhoseWindowClosedBeforeItsPageAskedGoesToNoLaterWindow)
{
    Host host;
    host.start();
    host.capture();
    host.windows.find(protocol::kFloatingLabel)->close();
    // Once it has gone, the due spare is made; its page finds nothing.
    host.runDelays();
    EXPECT_EQ(host.journal.back(), "make floating hidden");
    EXPECT_EQ(host.take(std::make_shared<Page>()), json(nullptr));
}

TEST(CaptureHandOver, InTheBackgroundTheSpareIsMadeAgainAloneOnceTheLastWindowHasGone)
{
    Host host;
    host.windows.keepRunning(true);
    host.start();
    context::WindowDefinition main;
    main.label = std::string(protocol::kMainLabel);
    ASSERT_TRUE(host.windows.open(main));
    host.listen(std::make_shared<Page>());
    host.runDelays();
    ASSERT_TRUE(host.windows.hasSpare());

    // The spare shares the closed page's web process: it goes with it, and comes back after a pause.
    auto* mainWindow = host.windows.find(protocol::kMainLabel);
    mainWindow->close();
    host.windows.destroyed(*mainWindow);
    EXPECT_FALSE(host.windows.hasSpare());
    ASSERT_EQ(host.delays.size(), 1u);
    EXPECT_EQ(host.delays.front().first, services::kPrepareInBackground);
    host.runDelays();
    EXPECT_EQ(std::ranges::count(host.journal, "make floating hidden"), 2);

    // A capture meanwhile keeps its window: the spare it shows is not dropped under it.
    host.capture();
    EXPECT_EQ(host.journal.back(), "present floating");
    auto* shown = host.windows.find(protocol::kFloatingLabel);
    host.runDelays();
    shown->close();
    host.windows.destroyed(*shown);
    EXPECT_FALSE(host.windows.hasSpare()) << "the shown window's process held the next spare";
    host.runDelays();
    EXPECT_TRUE(host.windows.hasSpare());
}

TEST(CaptureShortcuts, HoldsParlevosOwnAndEachExistingActionsAndCapturesWithThatAction)
{
    Host host;
    host.settings.customOptions = {{"Pirate", "Talk like a pirate.", "custom-1"}};
    host.settings.actionShortcuts = {
        {"makeFormal", "Ctrl+Alt+F"}, {"custom-1", "Ctrl+Alt+P"}, {"deleted-option", "Ctrl+Alt+D"}};
    host.start();
    EXPECT_EQ(host.keys.grabs,
        (std::vector<std::string>{"<Control><Shift>G", "<Control><Shift>H", "<Control><Alt>P", "<Control><Alt>F"}));
    EXPECT_EQ(host.shortcuts->isRegistered("CommandOrControl+Shift+G").value(), true);

    host.keys.press("<Control><Alt>P");
    host.tasks.runAll();
    EXPECT_EQ(host.take(std::make_shared<Page>()), arrival("selected words", "custom-1"));

    // `parlevo --show` brings the floating window forward.
    host.flow->showAssistant();
    const Journal tail(host.journal.end() - 3, host.journal.end());
    EXPECT_EQ(tail, (Journal{"present floating", "show floating", "keep above floating"}));

}

TEST(CaptureShortcuts, GoWithTheCapture)
{
    Host host;
    host.settings.actionShortcuts = {{"makeFormal", "Ctrl+Alt+F"}};
    auto flow = services::CaptureFlow::start(host.parts());
    EXPECT_EQ(host.keys.grabbed.size(), 3u);
    flow.reset();
    EXPECT_TRUE(host.keys.grabbed.empty());
    EXPECT_EQ(host.shortcuts->isRegistered("Ctrl+Alt+F").value(), false);
}

TEST(CaptureShortcuts, SayWhyOneIsNotActive)
{
    Host host;
    host.keys.refusals = {{"<Control><Alt>T", ports::GrabFailure::Taken}, {"<Control><Alt>F13", ports::GrabFailure::NoSuchKey}};
    host.settings.actionShortcuts = {
        {"grammarCorrection", "Ctrl+Alt+T"},
        {"makeNatural", "Ctrl+V"},
        {"makeFormal", "Ctrl+Shift+G"},
        {"makePolite", "Ctrl+Alt+F13"},
        {"shorten", "Ctrl+Alt+S"},
    };
    host.start();
    const auto states = host.flow->shortcutStates();
    const json expected = {
        {"capture", {{"shortcut", "CommandOrControl+Shift+G"}, {"state", "bound"}, {"holder", "parlevo"}}},
        {"showAssistant", {{"shortcut", "CommandOrControl+Shift+H"}, {"state", "bound"}, {"holder", "parlevo"}}},
        {"actions",
            {
                {"grammarCorrection",
                    {{"shortcut", "Ctrl+Alt+T"}, {"state", "held"}, {"holder", "none"},
                        {"reason", "Shortcut \"Ctrl+Alt+T\" could not be registered: another application holds it"}}},
                {"makeNatural",
                    {{"shortcut", "Ctrl+V"}, {"state", "refused"}, {"holder", "none"},
                        {"reason", "Shortcut \"Ctrl+V\" cannot be registered: Parlevo presses it to paste a result"}}},
                {"makeFormal",
                    {{"shortcut", "Ctrl+Shift+G"}, {"state", "refused"}, {"holder", "none"},
                        {"reason", "Shortcut \"Ctrl+Shift+G\" is already registered"}}},
                {"makePolite",
                    {{"shortcut", "Ctrl+Alt+F13"}, {"state", "refused"}, {"holder", "none"},
                        {"reason", "Shortcut \"Ctrl+Alt+F13\" is not valid: this keyboard has no such key"}}},
                {"shorten", {{"shortcut", "Ctrl+Alt+S"}, {"state", "bound"}, {"holder", "parlevo"}}},
            }},
    };
    EXPECT_EQ(states, expected);
    // The capture shortcut still captures, with no action.
    host.capture();
    EXPECT_EQ(host.take(std::make_shared<Page>()), arrival("selected words"));
}

// A grab fires under X11 and through the portal; elsewhere only the desktop's own entry reaches Parlevo.
TEST(CaptureShortcuts, SayWhatHoldsEachForTheRoute)
{
    using Route = ports::CaptureRoute;
    struct Case {
        Route route;
        bool desktopEntry;
        const char* holder;
    };
    for (const auto& [route, desktopEntry, holder] : {
             Case{Route::x11, false, "parlevo"},
             Case{Route::waylandPortal, false, "portal"},
             Case{Route::waylandCustomShortcut, false, "none"},
             Case{Route::waylandDataControl, false, "none"},
             Case{Route::waylandCustomShortcut, true, "desktop"},
             Case{Route::waylandDataControl, true, "desktop"},
         }) {
        Host host;
        host.route = route;
        if (desktopEntry)
            host.desktopEntries = {std::string(protocol::kCaptureShortcut)};
        host.start();
        const auto states = host.flow->shortcutStates();
        EXPECT_EQ(states["capture"]["holder"], holder) << static_cast<int>(route) << " " << desktopEntry;
        // The floating window's shortcut has no entry of its own here.
        EXPECT_EQ(states["showAssistant"]["holder"], desktopEntry ? "none" : holder);
    }
}

TEST(CaptureShortcuts, ASettingsChangeHoldsAnewOnlyWhatItTouches)
{
    Host host;
    host.settings.actionShortcuts = {{"makeFormal", "Ctrl+Alt+F"}, {"makePolite", "Ctrl+Alt+P"}, {"shorten", "Ctrl+Alt+S"}};
    host.keys.refusals = {{"<Control><Alt>S", ports::GrabFailure::Taken}};
    host.start();
    const auto mainPage = std::make_shared<Page>();
    host.listen(mainPage);
    host.keys.grabs.clear();

    // Nothing about the shortcuts changed: nothing let go of, nothing said.
    host.changeSettings([](SettingsRecord& settings) { settings.streamAnswers = true; });
    EXPECT_TRUE(host.keys.releases.empty());
    EXPECT_TRUE(mainPage->of(bridge::events::kCaptureShortcuts).empty());

    // Polite's keys move to Formal, Polite gets new ones; what held Shorten's has let go of them.
    host.keys.refusals.clear();
    host.keys.grabs.clear();
    host.changeSettings([](SettingsRecord& settings) {
        settings.actionShortcuts = {{"makeFormal", "Ctrl+Alt+P"}, {"makePolite", "Ctrl+Alt+O"}, {"shorten", "Ctrl+Alt+S"}};
    });
    EXPECT_EQ(host.keys.releases, (std::vector<std::string>{"<Control><Alt>F", "<Control><Alt>P"}));
    EXPECT_EQ(host.keys.grabs, (std::vector<std::string>{"<Control><Alt>P", "<Control><Alt>O", "<Control><Alt>S"}));
    const auto said = mainPage->of(bridge::events::kCaptureShortcuts);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said.front(), host.flow->shortcutStates());
    for (const char* id : {"makeFormal", "makePolite", "shorten"})
        EXPECT_EQ(said.front()["actions"][id]["state"], "bound") << id;

    // An action deleted takes its shortcut with it.
    host.keys.releases.clear();
    host.changeSettings([](SettingsRecord& settings) { settings.actionShortcuts.erase("shorten"); });
    EXPECT_EQ(host.keys.releases, std::vector<std::string>{"<Control><Alt>S"});
    EXPECT_FALSE(host.flow->shortcutStates()["actions"].contains("shorten"));
}

TEST(BlankText, IsWhatTheViewsTrimAway)
{
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {" \t\r\n\v\f", true},
        {"\xC2\xA0\xE2\x80\x83\xE2\x80\xAF\xE3\x80\x80\xEF\xBB\xBF\xE2\x80\xA8", true}, // no-break, em, narrow, ideographic, BOM, line separator
        {"\xE2\x80\x8B", false}, // a zero-width space is no white space to trim()
        {"\x1C", false},
        {" a ", false},
        {"\xFF ", false}, // not UTF-8: something is there
    };
    for (const auto& [text, blank] : cases)
        EXPECT_EQ(services::blankText(text), blank) << ::testing::PrintToString(text);
}

} // namespace
