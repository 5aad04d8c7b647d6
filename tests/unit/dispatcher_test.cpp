#include <set>

#include <gtest/gtest.h>

#include "context/permissions.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/once_reply.hpp"

using namespace parlevo;

namespace {

struct Answer {
    bool answered = false;
    std::optional<nlohmann::json> value;
    std::optional<std::string> error;
};

class RecordingReply final : public ipc::OnceReply {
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

// Every operation the views may be granted, each recording that it ran.
struct Fixture {
    std::set<std::string> ran;
    ipc::Dispatcher dispatcher;

    explicit Fixture(ipc::CommandRouter router = nullptr)
        : dispatcher(context::windowPermissions(), table(), std::move(router))
    {
    }

    ipc::OperationTable table()
    {
        ipc::OperationTable t;
        for (const char* name : {"clipboard.readText", "clipboard.writeText", "clipboard.clear", "clipboard.readImage",
                 "window.close", "window.show", "window.focus", "window.setAlwaysOnTop", "window.minimize",
                 "window.setSize", "shortcut.register", "shortcut.unregisterAll", "process.spawn", "app.name",
                 "keyring.get", "http.request"})
            t.add(name, [this, name = std::string(name)](const ipc::Caller&, const nlohmann::json&, ipc::ReplyPtr reply) {
                ran.insert(name);
                reply->succeed(true);
            });
        return t;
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
    std::vector<std::string> routed;
    Fixture fixture([&](const std::string& name, ipc::ReplyPtr& reply) {
        routed.push_back(name);
        if (name != "known")
            return false;
        reply->succeed(nullptr);
        return true;
    });
    for (const char* label : {"main", "floating", "elsewhere"}) {
        const auto known = fixture.send(label, R"({"kind":"command","name":"known"})");
        EXPECT_EQ(known.value, nlohmann::json(nullptr)) << label;
        const auto unknown = fixture.send(label, R"({"kind":"command","name":"known "})");
        EXPECT_EQ(unknown.error, "Command known  not found") << label;
    }
    EXPECT_EQ(routed.size(), 6u);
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
    ipc::OperationTable table;
    table.add("app.name", [](const ipc::Caller&, const nlohmann::json& args, ipc::ReplyPtr) {
        (void)args.at("missing").get<std::string>();
    });
    ipc::Dispatcher dispatcher(context::windowPermissions(), std::move(table), nullptr);
    Answer answer;
    dispatcher.dispatch({"main", {}}, op("app.name"), std::make_unique<RecordingReply>(answer));
    EXPECT_EQ(answer.error, ipc::kUnansweredMessage);
}
