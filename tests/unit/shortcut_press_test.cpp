// The host's shortcuts above a fake grabber: a press, the keys Parlevo never
// holds, and the pause a page asks for while it records keys.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/dispatcher.hpp"
#include "bridge/operation_table.hpp"
#include "bridge/permissions.hpp"
#include "bridge/protocol.hpp"
#include "services/shortcuts.hpp"
#include "support/fakes.hpp"

namespace {

using nlohmann::json;
using namespace parlevo;

using BareWindows = test::ClosableWindows;

// Below the port: grabs always succeed and are kept, for the test to press.
struct FakeKeys final : ports::KeyGrabber {
    // As the keys go down and up again.
    void press(const std::string& accelerator)
    {
        const auto pressed = grabbed.at(accelerator);
        pressed(true);
        pressed(false);
    }
    std::map<std::string, std::function<void(bool)>> grabbed;
    std::vector<bool> pauses; // each setPaused, in order

    Result<void, ports::GrabFailure> grab(const std::string& accelerator, std::function<void(bool)> pressed) override
    {
        grabbed[accelerator] = std::move(pressed);
        return {};
    }
    void release(const std::string& accelerator) override { grabbed.erase(accelerator); }
    void setPaused(bool paused) override { pauses.push_back(paused); }
};

struct Answer {
    std::optional<json> value;
    std::optional<std::string> error;
};

struct Recording final : bridge::Reply {
    explicit Recording(Answer& answer)
        : answer_(answer)
    {
    }
    void succeed(json value) override { answer_.value = std::move(value); }
    void fail(std::string message) override { answer_.error = std::move(message); }

private:
    Answer& answer_;
};

// The service behind the real dispatcher and permission table.
struct Shortcuts {
    BareWindows factory;
    services::WindowRegistry windows{factory};
    FakeKeys keys;
    bridge::Registry registry;
    std::shared_ptr<services::ShortcutService> service = services::makeShortcutService(keys, windows);
    bridge::Dispatcher dispatcher{bridge::windowPermissions(), registry};

    Shortcuts() { services::addShortcutOperations(registry, service); }

    Answer call(const std::string& label, const std::string& name, const json& args)
    {
        Answer answer;
        const json request = {{"kind", "op"}, {"name", name}, {"args", args}};
        dispatcher.dispatch(bridge::Caller{label, {}}, request.dump(), std::make_unique<Recording>(answer));
        return answer;
    }
    Answer pause(bool paused, const std::string& label = "main")
    {
        return call(label, std::string(bridge::operations::kShortcutSetPaused), {{"paused", paused}});
    }
};

using State = services::ShortcutOutcome::State;

TEST(ShortcutHold, APressRunsOnceAsTheKeysGoDownAndEachCombinationIsHeldOnce)
{
    Shortcuts shortcuts;
    int presses = 0;
    ASSERT_EQ(shortcuts.service->holdForHost("CommandOrControl+Shift+G", [&] { ++presses; }).state, State::bound);
    shortcuts.keys.press("<Control><Shift>G");
    EXPECT_EQ(presses, 1);
    // The same keys, however spelt, are not held twice.
    const auto again = shortcuts.service->holdForHost("Ctrl+Shift+G", [] {});
    EXPECT_EQ(again.state, State::refused);
    EXPECT_EQ(again.reason, "Shortcut \"Ctrl+Shift+G\" is already registered");
    EXPECT_EQ(shortcuts.service->isRegistered("CmdOrCtrl+Shift+G").value(), true);

    shortcuts.service->releaseForHost("CommandOrControl+Shift+G");
    EXPECT_TRUE(shortcuts.keys.grabbed.empty());
    EXPECT_EQ(shortcuts.service->isRegistered("CommandOrControl+Shift+G").value(), false);
}

TEST(ShortcutKeys, TheKeysParlevoTypesAndTheClipboardKeysAreNeverHeld)
{
    struct Case {
        const char* shortcut;
        const char* reason;
    };
    const Case cases[] = {
        {"CommandOrControl+Insert", "Parlevo presses it to copy the selection"},
        {"Ctrl+v", "Parlevo presses it to paste a result"},
        {"Shift+Control+V", "Parlevo presses it to paste a result into a terminal"},
        {"CommandOrControl+C", "it is the desktop's copy key"},
        {"CommandOrControl+Shift+Z", "it is the desktop's redo key"},
    };
    Shortcuts shortcuts;
    for (const auto& c : cases) {
        const auto outcome = shortcuts.service->holdForHost(c.shortcut, [] {});
        EXPECT_EQ(outcome.state, State::refused) << c.shortcut;
        EXPECT_EQ(outcome.reason, "Shortcut \"" + std::string(c.shortcut) + "\" cannot be registered: " + c.reason);
    }
    EXPECT_TRUE(shortcuts.keys.grabbed.empty());
    // The same keys with another modifier are anyone's.
    for (const char* shortcut : {"Ctrl+Alt+C", "Super+V", "Ctrl+Shift+Insert", "Ctrl+Shift+X"})
        EXPECT_EQ(shortcuts.service->holdForHost(shortcut, [] {}).state, State::bound) << shortcut;
    EXPECT_EQ(shortcuts.keys.grabbed.size(), 4u);
}

TEST(ShortcutPause, HoldsEveryShortcutQuietUntilTheMainWindowEndsIt)
{
    Shortcuts shortcuts;
    shortcuts.service->holdForHost("CommandOrControl+Shift+G", [] {});

    ASSERT_EQ(shortcuts.pause(true).value, nullptr);
    EXPECT_EQ(shortcuts.keys.pauses, std::vector<bool>{true});
    // What a press would start asks first, and drops it.
    EXPECT_TRUE(shortcuts.service->paused());
    // Still held while paused: no other client takes it meanwhile, and a new one is made.
    EXPECT_EQ(shortcuts.service->isRegistered("CommandOrControl+Shift+G").value(), true);
    EXPECT_EQ(shortcuts.service->holdForHost("CommandOrControl+Alt+F", [] {}).state, State::bound);
    EXPECT_TRUE(shortcuts.keys.grabbed.contains("<Control><Alt>F"));
    // Asked twice, ended once.
    shortcuts.pause(true);
    EXPECT_EQ(shortcuts.pause(false).value, nullptr);
    shortcuts.pause(false);
    EXPECT_EQ(shortcuts.keys.pauses, (std::vector<bool>{true, false}));
    EXPECT_FALSE(shortcuts.service->paused());
}

TEST(ShortcutPause, IsTheMainWindowsAloneAndEndsWhenItCloses)
{
    Shortcuts shortcuts;
    const auto name = std::string(bridge::operations::kShortcutSetPaused);
    for (const char* label : {"floating", "elsewhere"}) {
        EXPECT_EQ(shortcuts.pause(true, label).error,
            "Operation " + name + " is not allowed in window \"" + label + "\"");
    }
    for (const json& args : {json::object(), json{{"paused", "yes"}}, json{{"paused", 1}}})
        EXPECT_EQ(shortcuts.call("main", name, args).error, "Argument \"paused\" must be true or false") << args;
    EXPECT_TRUE(shortcuts.keys.pauses.empty());

    context::WindowDefinition main;
    main.label = std::string(protocol::kMainLabel);
    ASSERT_TRUE(shortcuts.windows.open(main));
    shortcuts.pause(true);
    // The page went with its window mid-recording: the shortcuts come back by themselves.
    shortcuts.windows.find(protocol::kMainLabel)->close();
    EXPECT_EQ(shortcuts.keys.pauses, (std::vector<bool>{true, false}));
}

} // namespace
