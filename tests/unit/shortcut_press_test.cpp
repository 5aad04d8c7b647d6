// The shortcut operations above a fake grabber: shortcuts pressed by the host
// itself (a start with --capture), the keys no view may hold, and the pause a
// page asks for while it records keys.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/dispatcher.hpp"
#include "bridge/permissions.hpp"
#include "bridge/protocol.hpp"
#include "closable_windows.hpp"
#include "services/shortcuts.hpp"

namespace {

using nlohmann::json;
using namespace parlevo;

using BareWindows = unittest::ClosableWindows;

// Below the port: grabs always succeed and are kept, for the test to press.
struct FakeKeys final : ports::KeyGrabber {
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

struct Events final : bridge::EventSink {
    std::vector<std::string> seen; // "shortcut state"
    void emit(const json& event) override
    {
        seen.push_back(event["payload"]["shortcut"].get<std::string>() + " "
            + event["payload"]["state"].get<std::string>());
    }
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

// The shortcut operations behind the real dispatcher and permission table.
struct Shortcuts {
    BareWindows factory;
    services::WindowRegistry windows{factory};
    FakeKeys keys;
    bridge::Registry registry;
    services::ShortcutPress press = services::addShortcutOperations(registry, keys, windows);
    bridge::Dispatcher dispatcher{bridge::windowPermissions(), registry};
    std::shared_ptr<Events> events = std::make_shared<Events>();

    Answer call(const std::string& label, const std::string& name, const json& args)
    {
        Answer answer;
        const json request = {{"kind", "op"}, {"name", name}, {"args", args}};
        dispatcher.dispatch(bridge::Caller{label, events}, request.dump(), std::make_unique<Recording>(answer));
        return answer;
    }
    Answer registerShortcut(const std::string& shortcut, const std::string& label = "main")
    {
        return call(label, "shortcut.register", {{"shortcuts", {shortcut}}});
    }
    Answer pause(bool paused, const std::string& label = "main")
    {
        return call(label, std::string(protocol::kShortcutSetPaused), {{"paused", paused}});
    }
};

TEST(ShortcutPress, ReachesTheHoldingViewOnceItRegistersAndNoOtherShortcut)
{
    Shortcuts shortcuts;
    auto& seen = shortcuts.events->seen;

    // Asked for before the view is up: waits, and comes once, in the view's own spelling.
    shortcuts.press("CommandOrControl+Shift+G");
    shortcuts.press("Ctrl+Shift+G");
    EXPECT_TRUE(seen.empty());
    shortcuts.registerShortcut("CmdOrCtrl+Shift+H");
    EXPECT_TRUE(seen.empty());
    shortcuts.registerShortcut("CmdOrCtrl+Shift+G");
    EXPECT_EQ(seen, (std::vector<std::string>{"CmdOrCtrl+Shift+G Pressed", "CmdOrCtrl+Shift+G Released"}));

    seen.clear();
    shortcuts.press("CommandOrControl+Shift+H");
    EXPECT_EQ(seen, (std::vector<std::string>{"CmdOrCtrl+Shift+H Pressed", "CmdOrCtrl+Shift+H Released"}));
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
    for (const auto& c : cases) {
        Shortcuts shortcuts;
        // With a shortcut it could have held: the list is refused whole.
        const auto answer = shortcuts.call("main", "shortcut.register", {{"shortcuts", {"Ctrl+Alt+K", c.shortcut}}});
        EXPECT_EQ(answer.error, "Shortcut \"" + std::string(c.shortcut) + "\" cannot be registered: " + c.reason);
        EXPECT_TRUE(shortcuts.keys.grabbed.empty()) << c.shortcut;
        EXPECT_EQ(shortcuts.call("main", "shortcut.isRegistered", {{"shortcut", c.shortcut}}).value, false);
    }
    // The same keys with another modifier are anyone's.
    Shortcuts shortcuts;
    for (const char* shortcut : {"Ctrl+Alt+C", "Super+V", "Ctrl+Shift+Insert", "Ctrl+Shift+X"})
        EXPECT_EQ(shortcuts.registerShortcut(shortcut).value, nullptr) << shortcut;
    EXPECT_EQ(shortcuts.keys.grabbed.size(), 4u);
}

TEST(ShortcutPause, NoShortcutFiresAndTheHostPressesNoneUntilTheMainWindowEndsIt)
{
    Shortcuts shortcuts;
    auto& seen = shortcuts.events->seen;
    shortcuts.registerShortcut("CommandOrControl+Shift+G");

    ASSERT_EQ(shortcuts.pause(true).value, nullptr);
    EXPECT_EQ(shortcuts.keys.pauses, std::vector<bool>{true});
    // A start with --capture while the page records: dropped, not kept for later.
    shortcuts.press("CommandOrControl+Shift+G");
    EXPECT_TRUE(seen.empty());
    // Still held while paused: no other window takes it meanwhile, and a new one is made.
    EXPECT_EQ(shortcuts.call("floating", "shortcut.isRegistered", {{"shortcut", "CommandOrControl+Shift+G"}}).value, true);
    EXPECT_EQ(shortcuts.registerShortcut("CommandOrControl+Alt+F").value, nullptr);
    EXPECT_TRUE(shortcuts.keys.grabbed.contains("<Control><Alt>F"));
    // Asked twice, ended once.
    shortcuts.pause(true);
    EXPECT_EQ(shortcuts.pause(false).value, nullptr);
    shortcuts.pause(false);
    EXPECT_EQ(shortcuts.keys.pauses, (std::vector<bool>{true, false}));

    EXPECT_TRUE(seen.empty());
    shortcuts.press("CommandOrControl+Shift+G");
    EXPECT_EQ(seen, (std::vector<std::string>{"CommandOrControl+Shift+G Pressed", "CommandOrControl+Shift+G Released"}));
}

TEST(ShortcutPause, IsTheMainWindowsAloneAndEndsWhenItCloses)
{
    Shortcuts shortcuts;
    const auto name = std::string(protocol::kShortcutSetPaused);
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
