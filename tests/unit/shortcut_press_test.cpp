// Shortcuts pressed by the host itself (a start with --capture), before and
// after a view holds them.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/shortcuts.hpp"

namespace {

using nlohmann::json;
using namespace parlevo;

struct NoWindows final : ports::WindowFactory {
    Result<std::unique_ptr<ports::HostWindow>> make(const context::WindowDefinition&, ports::WindowLifecycle&) override
    {
        return fail("no windows here");
    }
};

// Below the port: grabs always succeed; the test presses nothing by keys.
struct FreeKeys final : ports::KeyGrabber {
    Result<void, ports::GrabFailure> grab(const std::string&, std::function<void(bool)>) override { return {}; }
    void release(const std::string&) override {}
};

struct Events final : bridge::EventSink {
    std::vector<std::string> seen; // "shortcut state"
    void emit(const json& event) override
    {
        seen.push_back(event["payload"]["shortcut"].get<std::string>() + " "
            + event["payload"]["state"].get<std::string>());
    }
};

struct Discard final : bridge::Reply {
    void succeed(json) override {}
    void fail(std::string message) override { ADD_FAILURE() << message; }
};

TEST(ShortcutPress, ReachesTheHoldingViewOnceItRegistersAndNoOtherShortcut)
{
    NoWindows factory;
    services::WindowRegistry windows(factory);
    FreeKeys keys;
    bridge::Registry registry;
    const auto press = services::addShortcutOperations(registry, keys, windows);
    auto events = std::make_shared<Events>();
    const auto registerShortcut = [&](const char* shortcut) {
        (*registry.find(bridge::Road::Operation, "shortcut.register"))(
            bridge::Caller{"main", events}, json{{"shortcuts", {shortcut}}}, std::make_unique<Discard>());
    };

    // Asked for before the view is up: waits, and comes once, in the view's own spelling.
    press("CommandOrControl+Shift+G");
    press("Ctrl+Shift+G");
    EXPECT_TRUE(events->seen.empty());
    registerShortcut("CmdOrCtrl+Shift+H");
    EXPECT_TRUE(events->seen.empty());
    registerShortcut("CmdOrCtrl+Shift+G");
    EXPECT_EQ(events->seen, (std::vector<std::string>{"CmdOrCtrl+Shift+G Pressed", "CmdOrCtrl+Shift+G Released"}));

    events->seen.clear();
    press("CommandOrControl+Shift+H");
    EXPECT_EQ(events->seen, (std::vector<std::string>{"CmdOrCtrl+Shift+H Pressed", "CmdOrCtrl+Shift+H Released"}));
}

} // namespace
