// The application's own events (the status menu's "Settings…") reach the views
// that listen for them, also when the view is still loading as it is sent.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/protocol.hpp"
#include "services/app_events.hpp"
#include "support/fakes.hpp"

namespace {

using nlohmann::json;
using namespace parlevo;

using Factory = test::ClosableWindows;

context::WindowDefinition mainWindow()
{
    context::WindowDefinition definition;
    definition.label = std::string(protocol::kMainLabel);
    definition.page = std::string(protocol::kIndexPage);
    definition.title = "Parlevo";
    definition.width = 800;
    definition.height = 600;
    return definition;
}

struct View final : bridge::EventSink {
    std::vector<json> seen;
    void emit(const json& event) override { seen.push_back(event); }
};

struct Answer final : bridge::Reply {
    std::string* failure;
    explicit Answer(std::string* failure) : failure(failure) {}
    void succeed(json) override {}
    void fail(std::string message) override { *failure = std::move(message); }
};

struct AppEvents : ::testing::Test {
    Factory factory;
    services::WindowRegistry windows{factory};
    bridge::Registry registry;
    services::AppEventSend send = services::addAppEventOperations(registry, windows);
    const json openSettings = {{"type", protocol::kOpenSettingsEvent}, {"payload", nullptr}};

    // The failure's message, or "" when the host accepted the listen.
    std::string listen(const std::shared_ptr<View>& view, const json& args, const char* label = "main")
    {
        std::string failure;
        (*registry.find("app.listen"))(
            bridge::Caller{label, view}, args, std::make_unique<Answer>(&failure));
        return failure;
    }
};

TEST_F(AppEvents, ReachTheListeningViewAndWaitForOneWhileNoneListens)
{
    ASSERT_TRUE(windows.open(mainWindow()));
    auto view = std::make_shared<View>();

    // Sent while the page still loads: held, and given once to the first view that listens.
    send(protocol::kOpenSettingsEvent);
    send(protocol::kOpenSettingsEvent);
    EXPECT_EQ(listen(view, {{"event", protocol::kOpenSettingsEvent}}), "");
    EXPECT_EQ(view->seen, std::vector<json>{openSettings});

    // Listening again adds no second delivery; a listening view gets each event at once.
    EXPECT_EQ(listen(view, {{"event", protocol::kOpenSettingsEvent}}), "");
    send(protocol::kOpenSettingsEvent);
    EXPECT_EQ(view->seen, (std::vector<json>{openSettings, openSettings}));

    // Its window closed, the view hears nothing more; the next main view gets what was sent meanwhile.
    windows.find(protocol::kMainLabel)->close();
    send(protocol::kOpenSettingsEvent);
    EXPECT_EQ(view->seen.size(), 2u);
    ASSERT_TRUE(windows.open(mainWindow()));
    auto reopened = std::make_shared<View>();
    EXPECT_EQ(listen(reopened, {{"event", protocol::kOpenSettingsEvent}}), "");
    EXPECT_EQ(reopened->seen, std::vector<json>{openSettings});
}

TEST_F(AppEvents, ListeningForNoKnownEventIsRefusedWithTheReason)
{
    auto view = std::make_shared<View>();
    EXPECT_EQ(listen(view, json::object()), "Argument \"event\" must be a string");
    EXPECT_EQ(listen(view, {{"event", 7}}), "Argument \"event\" must be a string");
    EXPECT_EQ(listen(view, {{"event", "shortcut"}}), "There is no application event \"shortcut\"");
    send(protocol::kOpenSettingsEvent);
    EXPECT_TRUE(view->seen.empty());
}

} // namespace
