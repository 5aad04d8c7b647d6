#include <set>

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

std::string op(const std::string& name)
{
    return R"({"kind":"op","name":")" + name + R"(","args":{}})";
}

// Every operation the views may be granted, each recording that it ran, and
// one command.
struct Fixture {
    std::set<std::string> ran;
    bridge::Registry registry;
    bridge::Dispatcher dispatcher{bridge::windowPermissions(), registry};

    Fixture()
    {
        for (const char* name : {"clipboard.readText", "clipboard.writeText", "clipboard.clear", "clipboard.readImage",
                 "window.close", "window.show", "window.focus", "window.setAlwaysOnTop", "window.minimize",
                 "window.setSize", "shortcut.register", "shortcut.unregisterAll", "process.spawn", "app.name",
                 "keyring.get", "http.request"})
            registry.addOperation(name, recorder(name));
        registry.addCommand("known", recorder("known"));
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

} // namespace

TEST(Dispatcher, AppliesThePermissionSetByWindowLabel)
{
    struct Case {
        const char* operation;
        bool granted;
    };
    const Case cases[] = {
        {"clipboard.readText", true},
        {"clipboard.writeText", true},
        {"window.close", true},
        {"window.show", true},
        {"window.focus", true},
        {"window.setAlwaysOnTop", true},
        {"shortcut.register", true},
        {"app.name", true},
        {"keyring.get", true},
        {"http.request", true},
        {"clipboard.clear", false},
        {"clipboard.readImage", false},
        {"window.minimize", false},
        {"window.setSize", false},
        {"shortcut.unregisterAll", false},
        {"process.spawn", false},
    };
    for (const char* label : {"main", "floating", "settings", "Main", ""}) {
        const bool trusted = std::string(label) == "main" || std::string(label) == "floating";
        for (const auto& c : cases) {
            Fixture fixture;
            const auto answer = fixture.send(label, op(c.operation));
            ASSERT_TRUE(answer.answered);
            const bool allowed = trusted && c.granted;
            EXPECT_EQ(fixture.ran.contains(c.operation), allowed) << label << " " << c.operation;
            if (allowed) {
                EXPECT_EQ(answer.value, true);
            } else {
                EXPECT_EQ(answer.error,
                    "Operation " + std::string(c.operation) + " is not allowed in window \"" + label + "\"");
            }
        }
    }
}

TEST(Dispatcher, CommandsBypassThePermissionSetAndUnknownNamesAreRejected)
{
    for (const char* label : {"main", "floating", "elsewhere"}) {
        Fixture fixture;
        const auto known = fixture.send(label, R"({"kind":"command","name":"known"})");
        EXPECT_EQ(known.value, true) << label;
        const auto unknown = fixture.send(label, R"({"kind":"command","name":"known "})");
        EXPECT_EQ(unknown.error, "Command known  not found") << label;
        // An operation's name is no command, nor the other way round.
        EXPECT_EQ(fixture.send(label, R"({"kind":"command","name":"app.name"})").error, "Command app.name not found");
        EXPECT_EQ(fixture.ran, std::set<std::string>{"known"});
    }
    Fixture fixture;
    EXPECT_EQ(fixture.send("main", op("known")).error, "Operation known is not allowed in window \"main\"");
}

TEST(Dispatcher, AnswersEveryMalformedOrUnavailableRequestExactlyOnce)
{
    Fixture fixture;
    const std::pair<std::string, std::string> cases[] = {
        {"{", "Request is not valid JSON"},
        {op("window.cursorPosition"), "Operation window.cursorPosition is not available on this platform"},
        {R"({"kind":"command","name":"get_selected_text"})", "Command get_selected_text not found"},
    };
    for (const auto& [message, error] : cases) {
        const auto answer = fixture.send("main", message);
        EXPECT_EQ(answer.error, error);
    }
}

TEST(Dispatcher, AHandlerThatThrowsStillAnswers)
{
    bridge::Registry registry;
    registry.addOperation("app.name", [](const bridge::Caller&, const nlohmann::json& args, bridge::ReplyPtr) {
        (void)args.at("missing").get<std::string>();
    });
    bridge::Dispatcher dispatcher(bridge::windowPermissions(), registry);
    Answer answer;
    dispatcher.dispatch({"main", {}}, op("app.name"), std::make_unique<RecordingReply>(answer));
    EXPECT_EQ(answer.error, bridge::kUnansweredMessage);
}
