// A streamed provider request: its body's pieces reach the view that asked, as
// whole UTF-8 text, while the final answer stays the whole body.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/protocol.hpp"
#include "services/provider_http.hpp"
#include "services/utf8_pieces.hpp"

namespace {

using nlohmann::json;
using namespace parlevo;

TEST(Utf8Pieces, HoldsBackACharacterCutAtAPieceEnd)
{
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    const std::string smile = "\xF0\x9F\x99\x82"; // four bytes
    struct Case {
        std::vector<std::string> pieces;
        std::vector<std::optional<std::string>> texts;
    };
    const Case cases[] = {
        {{"plain ", "text"}, {"plain ", "text"}},
        {{"a\xE2", "\x82\xAC" "b"}, {"a", euro + "b"}},
        {{"\xF0\x9F", "\x99", "\x82!"}, {"", "", smile + "!"}},
        {{"caf\xC3", "\xA9"}, {"caf", "\xC3\xA9"}},
        // Not UTF-8: nothing from there on, also when later pieces are fine.
        {{"ok", "\xFF", "more"}, {"ok", std::nullopt, std::nullopt}},
        {{"\xE2\x82", "x"}, {"", std::nullopt}},
        {{"\xC0\xAF"}, {std::nullopt}}, // an overlong '/'
    };
    for (const auto& [pieces, texts] : cases) {
        services::Utf8Pieces joiner;
        for (std::size_t i = 0; i < pieces.size(); ++i)
            EXPECT_EQ(joiner.take(pieces[i]), texts[i]) << "piece " << i << " of " << pieces.front();
    }
    EXPECT_EQ(services::wholeUtf8Length("ab\xF0\x9F\x99"), 2u);
    EXPECT_EQ(services::wholeUtf8Length("ab\xF0\x9F\x99\x82"), 6u);
    EXPECT_EQ(services::wholeUtf8Length(""), 0u);
}

// Work for a worker runs at once; work for the main thread waits until the test runs it.
struct StepTasks final : ports::TaskRunner {
    std::vector<std::function<void()>> mainThread;
    void spawn(std::function<void()> work) override { work(); }
    void onMainThread(std::function<void()> work) override { mainThread.push_back(std::move(work)); }
    void runMainThread()
    {
        auto due = std::move(mainThread);
        mainThread.clear();
        for (auto& work : due)
            work();
    }
};

// Answers with a fixed status, handing its body to the reader in the given pieces.
struct ScriptedClient final : ports::HttpClient {
    int status = 200;
    std::vector<std::string> pieces;
    std::vector<std::string> urls;
    std::chrono::milliseconds lastDeadline{};
    Result<ports::HttpResponse> send(const ports::HttpRequest& request) override
    {
        urls.push_back(request.url);
        lastDeadline = request.deadline;
        std::string body;
        for (const auto& piece : pieces) {
            body += piece;
            if (request.onBodyPiece && status >= 200 && status <= 299)
                request.onBodyPiece(piece);
        }
        return ports::HttpResponse{status, body};
    }
};

struct NoConfig final : ports::HostConfig {
    std::optional<std::string> read(std::string_view) override { return std::nullopt; }
    Result<void> write(std::string_view, std::string_view) override { return {}; }
};

struct RecordingSink final : bridge::EventSink {
    std::vector<json> events;
    void emit(const json& event) override { events.push_back(event); }
};

struct Outcome {
    std::optional<json> value;
    std::optional<std::string> error;
};

class OutcomeReply final : public bridge::Reply {
public:
    explicit OutcomeReply(Outcome& outcome) : outcome_(outcome) {}
    void succeed(json value) override { outcome_.value = std::move(value); }
    void fail(std::string message) override { outcome_.error = std::move(message); }

private:
    Outcome& outcome_;
};

class StreamedRequest : public testing::Test {
protected:
    StepTasks tasks_;
    ScriptedClient client_;
    NoConfig config_;
    services::ApprovedServer server_{config_};
    bridge::Registry registry_;
    std::shared_ptr<RecordingSink> caller_ = std::make_shared<RecordingSink>();
    std::shared_ptr<RecordingSink> other_ = std::make_shared<RecordingSink>();

    StreamedRequest() { services::addProviderHttpOperations(registry_, client_, tasks_, server_); }

    Outcome request(json args)
    {
        Outcome outcome;
        args["method"] = "POST";
        args["url"] = "https://api.openai.com/v1/chat/completions";
        args["body"] = "{}";
        (*registry_.find(bridge::Road::Operation, "http.request"))(
            bridge::Caller{"main", caller_}, args, std::make_unique<OutcomeReply>(outcome));
        return outcome;
    }

    // The chunks the calling view saw, once the main thread ran.
    std::vector<std::string> chunksSeen(const std::string& id)
    {
        tasks_.runMainThread();
        std::vector<std::string> chunks;
        for (const auto& event : caller_->events) {
            EXPECT_EQ(event["type"], protocol::kHttpChunkEvent);
            EXPECT_EQ(event["payload"]["id"], id);
            chunks.push_back(event["payload"]["chunk"]);
        }
        return chunks;
    }
};

TEST_F(StreamedRequest, SendsWholeTextPiecesToTheCallerAndTheWholeBodyAsTheAnswer)
{
    client_.pieces = {"data: {\"a\":\"caf\xC3", "\xA9\"}\n\n", "data: [DONE]\n\n"};
    const auto outcome = request({{"id", "r1"}, {"stream", true}});

    ASSERT_TRUE(outcome.value) << outcome.error.value_or("");
    EXPECT_EQ(*outcome.value, json({{"status", 200}, {"body", "data: {\"a\":\"caf\xC3\xA9\"}\n\ndata: [DONE]\n\n"}}));
    // Nothing reaches a view before the main thread runs it.
    EXPECT_TRUE(caller_->events.empty());
    EXPECT_EQ(chunksSeen("r1"),
        (std::vector<std::string>{"data: {\"a\":\"caf", "\xC3\xA9\"}\n\n", "data: [DONE]\n\n"}));
    EXPECT_TRUE(other_->events.empty());
    // A stream may run long while it keeps sending; the stall limit ends one that stopped.
    EXPECT_GT(client_.lastDeadline, ports::HttpRequest{}.deadline);
}

TEST_F(StreamedRequest, SendsNoPiecesUnlessAskedOrForAnErrorStatusOrABodyThatIsNotText)
{
    client_.pieces = {"{\"choices\":", "[]}"};
    EXPECT_TRUE(request({{"id", "plain"}}).value);
    EXPECT_TRUE(request({{"id", "off"}, {"stream", false}}).value);
    EXPECT_EQ(client_.lastDeadline, ports::HttpRequest{}.deadline);
    EXPECT_TRUE(chunksSeen("").empty());

    client_.status = 429;
    const auto refused = request({{"id", "r2"}, {"stream", true}});
    ASSERT_TRUE(refused.value);
    EXPECT_EQ((*refused.value)["status"], 429);
    EXPECT_TRUE(chunksSeen("r2").empty());

    client_.status = 200;
    client_.pieces = {"ok ", "\xFF", "later"};
    const auto broken = request({{"id", "r3"}, {"stream", true}});
    EXPECT_EQ(broken.error.value_or("(answered)"), "The answer is not valid UTF-8 text");
    EXPECT_EQ(chunksSeen("r3"), std::vector<std::string>{"ok "});
}

TEST_F(StreamedRequest, DropsPiecesForAViewThatIsGone)
{
    client_.pieces = {"one", "two"};
    EXPECT_TRUE(request({{"id", "r4"}, {"stream", true}}).value);
    const std::weak_ptr<RecordingSink> seen = caller_;
    caller_.reset();
    tasks_.runMainThread(); // must not reach the sink that is gone
    EXPECT_TRUE(seen.expired());
}

TEST_F(StreamedRequest, RefusesAStreamWithoutAnIdOrAFlagThatIsNoBoolean)
{
    EXPECT_EQ(request({{"stream", true}}).error.value_or(""),
        "Argument \"id\" must be given to stream the answer: its pieces are sent under it");
    EXPECT_EQ(request({{"id", "r5"}, {"stream", "yes"}}).error.value_or(""), "Argument \"stream\" must be a boolean");
    EXPECT_TRUE(client_.urls.empty()) << "a refused request went out";
}

} // namespace
