#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "bridge/dispatcher.hpp"
#include "bridge/permissions.hpp"
#include "bridge/reply.hpp"

using namespace parlevo;

namespace {

struct Answer {
    bool answered = false;
    std::optional<nlohmann::json> value;
    std::optional<std::string> error;
};

class RecordingReply final : public bridge::OnceReply {
public:
    explicit RecordingReply(Answer& answer)
        : answer_(answer)
    {
    }
    ~RecordingReply() override { answerIfDropped(); }

private:
    void deliverValue(nlohmann::json value) override
    {
        answer_.answered = true;
        answer_.value = std::move(value);
    }
    void deliverError(std::string message) override
    {
        answer_.answered = true;
        answer_.error = std::move(message);
    }
    Answer& answer_;
};

std::string request(const std::string& name)
{
    return R"({"name":")" + name + R"(","args":{}})";
}

constexpr std::string_view kBoth[] = {"main", "floating"};
constexpr std::string_view kMainOnly[] = {"main"};

// A table of each kind of row: granted to both windows, to the main window
// alone, and listed ahead of its handler.
constexpr bridge::Operation kRows[] = {
    {.name = "clipboard.readText", .windows = kBoth},
    {.name = "get_selected_text", .windows = kBoth},
    {.name = "shortcut.setPaused", .windows = kMainOnly},
    {.name = "settings.get", .windows = kBoth, .pending = true},
};
constexpr bridge::PermissionSet kPermissions{kRows};

// Every row's handler (but the pending one's) records that it ran, as do
// handlers the table does not list.
struct Fixture {
    std::set<std::string> ran;
    bridge::Registry registry;
    bridge::Dispatcher dispatcher{kPermissions, registry};

    Fixture()
    {
        for (const char* name : {"clipboard.readText", "get_selected_text", "shortcut.setPaused", "process.spawn"})
            registry.addOperation(name, recorder(name));
    }

    bridge::Handler recorder(const std::string& name)
    {
        return [this, name](const bridge::Caller&, const nlohmann::json&, bridge::ReplyPtr reply) {
            ran.insert(name);
            reply->succeed(true);
        };
    }

    Answer send(const std::string& label, const std::string& message)
    {
        Answer answer;
        dispatcher.dispatch({label, {}}, message, std::make_unique<RecordingReply>(answer));
        return answer;
    }
};

std::string refusal(const std::string& name, const std::string& label)
{
    return "Operation " + name + " is not allowed in window \"" + label + "\"";
}

} // namespace

TEST(Dispatcher, RunsAnOperationOnlyForTheWindowsItsRowNames)
{
    struct Case {
        const char* operation;
        std::set<std::string> windows; // where it runs
    };
    const Case cases[] = {
        {"clipboard.readText", {"main", "floating"}},
        {"get_selected_text", {"main", "floating"}},
        {"shortcut.setPaused", {"main"}},
        // Registered, but in no row.
        {"process.spawn", {}},
        // Names that differ from a row's only by case or a space.
        {"Get_selected_text", {}},
        {"clipboard.readText ", {}},
    };
    for (const char* label : {"main", "floating", "settings", "Main", ""}) {
        for (const auto& c : cases) {
            Fixture fixture;
            const auto answer = fixture.send(label, request(c.operation));
            ASSERT_TRUE(answer.answered);
            const bool allowed = c.windows.contains(label);
            EXPECT_EQ(fixture.ran.contains(c.operation), allowed) << label << " " << c.operation;
            if (allowed)
                EXPECT_EQ(answer.value, true);
            else
                EXPECT_EQ(answer.error, refusal(c.operation, label));
        }
    }
}

TEST(Dispatcher, AnswersEveryMalformedOrUnavailableRequestExactlyOnce)
{
    Fixture fixture;
    const std::pair<std::string, std::string> cases[] = {
        {"{", "Request is not valid JSON"},
        {R"({"args":{}})", "Request has no name"},
        // Granted, with its handler still to come.
        {request("settings.get"), "Operation settings.get is not available"},
        {request("window.cursorPosition"), refusal("window.cursorPosition", "main")},
    };
    for (const auto& [message, error] : cases) {
        const auto answer = fixture.send("main", message);
        EXPECT_EQ(answer.error, error) << message;
    }
    EXPECT_TRUE(fixture.ran.empty());
}

TEST(Dispatcher, AHandlerThatThrowsStillAnswers)
{
    bridge::Registry registry;
    registry.addOperation("clipboard.readText", [](const bridge::Caller&, const nlohmann::json& args, bridge::ReplyPtr) {
        (void)args.at("missing").get<std::string>();
    });
    bridge::Dispatcher dispatcher(kPermissions, registry);
    Answer answer;
    dispatcher.dispatch({"main", {}}, request("clipboard.readText"), std::make_unique<RecordingReply>(answer));
    EXPECT_EQ(answer.error, bridge::kUnansweredMessage);
}
