#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/router.hpp"
#include "context/permissions.hpp"
#include "fake_selection_port.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/async.hpp"

namespace parlevo::commands {
namespace {

using namespace std::chrono_literals;
using FakePort = parlevo::fakes::FakeSelectionPort;

struct Answered {
    bool ok;
    nlohmann::json value; // the value, or the message as a JSON string
    int portsAliveAtAnswer;
};

// What a view would receive, collected from any thread.
struct Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Answered> answers;

    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, 20s, [&] { return answers.size() >= count; });
    }
};

class InboxReply : public ipc::Reply {
public:
    InboxReply(std::shared_ptr<Inbox> inbox, std::function<int()> portsAlive)
        : inbox_(std::move(inbox))
        , portsAlive_(std::move(portsAlive))
    {
    }
    void succeed(nlohmann::json value) override { post({true, std::move(value), portsAlive_()}); }
    void fail(std::string message) override { post({false, std::move(message), portsAlive_()}); }

private:
    void post(Answered answer)
    {
        {
            std::lock_guard lock(inbox_->mutex);
            inbox_->answers.push_back(std::move(answer));
        }
        inbox_->arrived.notify_all();
    }
    std::shared_ptr<Inbox> inbox_;
    std::function<int()> portsAlive_;
};

// Fake ports for the router, counted so that a test sees they are gone before
// the answer; capture tasks queue up until the test runs them.
struct FakePlatform {
    FakePort::Script script;
    std::shared_ptr<std::atomic<int>> portsMade = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> portsAlive = std::make_shared<std::atomic<int>>(0);
    std::vector<std::function<void()>> spawned;

    CommandPlatform platform()
    {
        struct CountedPort : FakePort {
            CountedPort(const Script& script, std::shared_ptr<std::atomic<int>> alive)
                : FakePort(script)
                , alive_(std::move(alive))
            {
                ++*alive_;
            }
            ~CountedPort() override { --*alive_; }
            std::shared_ptr<std::atomic<int>> alive_;
        };
        return {
            [script = script, made = portsMade, alive = portsAlive]() -> std::unique_ptr<platform::SelectionPort> {
                ++*made;
                return std::make_unique<CountedPort>(script, alive);
            },
            [this](std::function<void()> work) { spawned.push_back(std::move(work)); },
        };
    }

    ipc::ReplyPtr reply(const std::shared_ptr<Inbox>& inbox)
    {
        return std::make_unique<InboxReply>(inbox, [alive = portsAlive] { return alive->load(); });
    }
};

TEST(Router, AnswersTheImmediateCommandsBeforeItReturns)
{
    struct Row {
        const char* name;
        nlohmann::json answer;
    };
    for (const auto& row : std::vector<Row>{{"check_accessibility_permission", true}, {"request_accessibility_permission", nullptr}}) {
        SCOPED_TRACE(row.name);
        FakePlatform fake;
        auto inbox = std::make_shared<Inbox>();
        auto reply = fake.reply(inbox);

        EXPECT_TRUE(routeCommandWith(row.name, reply, fake.platform()));

        ASSERT_EQ(inbox->answers.size(), 1u);
        EXPECT_TRUE(inbox->answers[0].ok);
        EXPECT_EQ(inbox->answers[0].value, row.answer);
        EXPECT_EQ(inbox->answers[0].portsAliveAtAnswer, 0);
        EXPECT_TRUE(fake.spawned.empty());
    }
}

TEST(Router, StartsTheCaptureCommandsAsDetachedTasksThatAnswerOnce)
{
    struct Row {
        const char* name;
        nlohmann::json answer;
    };
    for (const auto& row : std::vector<Row>{{"get_selected_text", "selected words"}, {"simulate_copy", nullptr}}) {
        SCOPED_TRACE(row.name);
        FakePlatform fake;
        auto inbox = std::make_shared<Inbox>();
        auto reply = fake.reply(inbox);

        EXPECT_TRUE(routeCommandWith(row.name, reply, fake.platform()));
        EXPECT_TRUE(inbox->answers.empty()) << "answered before its task ran";
        EXPECT_EQ(fake.portsMade->load(), 0) << "the port is made on the worker";
        ASSERT_EQ(fake.spawned.size(), 1u);

        fake.spawned[0]();
        ASSERT_EQ(inbox->answers.size(), 1u);
        EXPECT_TRUE(inbox->answers[0].ok);
        EXPECT_EQ(inbox->answers[0].value, row.answer);
        EXPECT_EQ(inbox->answers[0].portsAliveAtAnswer, 0) << "every platform object goes before the answer";
    }
}

TEST(Router, DeclinesEveryOtherNameAndLeavesTheReplyUntouched)
{
    for (const std::string& name : std::vector<std::string>{"Get_selected_text", "GET_SELECTED_TEXT", "get_selected_text ", " get_selected_text",
             "simulate_copy ", "Simulate_Copy", "check_accessibility_permission\n", "request_accessibility_permissions",
             "request_accessibility", "get_selected_text\t", std::string("simulate_copy\0", 14), "", "selected_text",
             "get-selected-text"}) {
        SCOPED_TRACE(nlohmann::json(name).dump());
        FakePlatform fake;
        auto inbox = std::make_shared<Inbox>();
        auto reply = fake.reply(inbox);

        EXPECT_FALSE(routeCommandWith(name, reply, fake.platform()));
        EXPECT_NE(reply, nullptr);
        EXPECT_TRUE(inbox->answers.empty());
        EXPECT_EQ(fake.portsMade->load(), 0);
        EXPECT_TRUE(fake.spawned.empty());
    }
}

// The view sees the dispatcher's rejection for a name the router declines,
// and its arguments never change an answer.
TEST(Router, ThroughTheDispatcherOtherNamesAreNotFoundAndArgumentsAreIgnored)
{
    FakePlatform fake;
    const ipc::Dispatcher dispatcher(context::windowPermissions(), {},
        [&](const std::string& name, ipc::ReplyPtr& reply) { return routeCommandWith(name, reply, fake.platform()); });
    const ipc::Caller caller{"main", {}};
    auto inbox = std::make_shared<Inbox>();

    dispatcher.dispatch(caller, R"({"kind":"command","name":"get_selected_text "})", fake.reply(inbox));
    dispatcher.dispatch(caller, R"({"kind":"command","name":"Check_Accessibility_Permission"})", fake.reply(inbox));
    dispatcher.dispatch(caller, R"({"kind":"command","name":"check_accessibility_permission","args":{"prompt":false}})",
        fake.reply(inbox));
    dispatcher.dispatch(caller, R"({"kind":"command","name":"request_accessibility_permission","args":[1,2,3]})",
        fake.reply(inbox));

    ASSERT_EQ(inbox->answers.size(), 4u);
    EXPECT_FALSE(inbox->answers[0].ok);
    EXPECT_EQ(inbox->answers[0].value, "Command get_selected_text  not found");
    EXPECT_FALSE(inbox->answers[1].ok);
    EXPECT_EQ(inbox->answers[1].value, "Command Check_Accessibility_Permission not found");
    EXPECT_TRUE(inbox->answers[2].ok);
    EXPECT_EQ(inbox->answers[2].value, true);
    EXPECT_TRUE(inbox->answers[3].ok);
    EXPECT_EQ(inbox->answers[3].value, nullptr);
}

// The host's own router, with the host's pool: names it does not know are
// rejected before any platform is touched.
TEST(Router, HostRouterRejectsATrailingSpaceWithTheNotFoundMessage)
{
    const ipc::Dispatcher dispatcher(context::windowPermissions(), {}, routeCommand);
    auto inbox = std::make_shared<Inbox>();
    dispatcher.dispatch({"main", {}}, R"({"kind":"command","name":"simulate_copy "})",
        std::make_unique<InboxReply>(inbox, [] { return 0; }));
    ASSERT_EQ(inbox->answers.size(), 1u);
    EXPECT_EQ(inbox->answers[0].value, "Command simulate_copy  not found");
}

// Two selection reads on the host's real worker pool: each is inside its
// selection read at the same time as the other, and each gets its own answer.
TEST(Router, TwoConcurrentSelectionReadsAreEachAnswered)
{
    struct Meeting {
        std::mutex mutex;
        std::condition_variable changed;
        int inside = 0;
        bool everyoneMet = true;
    };
    auto meeting = std::make_shared<Meeting>();
    auto texts = std::make_shared<std::atomic<int>>(0);

    CommandPlatform platform{
        [meeting, texts]() -> std::unique_ptr<platform::SelectionPort> {
            FakePort::Script script;
            script.text = "text " + std::to_string(++*texts);
            script.whileReadingText = [meeting] {
                std::unique_lock lock(meeting->mutex);
                ++meeting->inside;
                meeting->changed.notify_all();
                if (!meeting->changed.wait_for(lock, 20s, [&] { return meeting->inside >= 2; }))
                    meeting->everyoneMet = false;
            };
            return std::make_unique<FakePort>(script);
        },
        platform::spawnDetached,
    };
    auto inbox = std::make_shared<Inbox>();
    for (int i = 0; i < 2; ++i) {
        ipc::ReplyPtr reply = std::make_unique<InboxReply>(inbox, [] { return 0; });
        ASSERT_TRUE(routeCommandWith("get_selected_text", reply, platform));
    }

    ASSERT_TRUE(inbox->waitFor(2));
    std::lock_guard lock(inbox->mutex);
    std::set<nlohmann::json> values;
    for (const auto& answer : inbox->answers) {
        EXPECT_TRUE(answer.ok) << answer.value;
        values.insert(answer.value);
    }
    EXPECT_EQ(values, (std::set<nlohmann::json>{"text 1", "text 2"}));
    EXPECT_TRUE(meeting->everyoneMet) << "one read waited for the other";
}

} // namespace
} // namespace parlevo::commands
