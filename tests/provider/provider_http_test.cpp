// A streamed provider request: its body reaches the view that asked as whole
// UTF-8 text, merged into few events and held to what an answer can be, while
// the final answer stays the whole body.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/protocol.hpp"
#include "services/provider_http.hpp"
#include "services/utf8_pieces.hpp"
#include "fakes.hpp"

namespace {

using nlohmann::json;
using namespace parlevo;
using namespace parlevo::test;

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

TEST(StreamText, EndsAtTheFirstPieceThatPassesALimitOrIsNotText)
{
    using services::StreamStop;
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::vector<Result<std::string, StreamStop>> taken;
    };
    const Case cases[] = {
        {"within both limits", {"ab\n", "cdef\r\n", "ghi"}, {std::string("ab\n"), std::string("cdef\r\n"), std::string("ghi")}},
        {"a line ended just in time", {"abcdef", "\rxy"}, {std::string("abcdef"), std::string("\rxy")}},
        {"a line that runs on over pieces", {"abcd", "ef", "g\n", "more"},
            {std::string("abcd"), std::string("ef"), StreamStop::LineTooLong, StreamStop::LineTooLong}},
        {"a long line inside one piece", {"a\nbcdefghi\nj"}, {StreamStop::LineTooLong}},
        {"a body past its limit", {"ab\ncd\n", "ef\ngh\n", "i"},
            {std::string("ab\ncd\n"), std::string("ef\ngh\n"), StreamStop::TooLarge}},
        {"not UTF-8", {"ok\n", "\xFF", "x"}, {std::string("ok\n"), StreamStop::NotText, StreamStop::NotText}},
        {"a character cut at a piece's end", {"caf\xC3", "\xA9\n"}, {std::string("caf"), std::string("\xC3\xA9\n")}},
    };
    for (const auto& [what, pieces, taken] : cases) {
        services::StreamText text({.body = 12, .line = 6});
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const auto got = text.take(pieces[i]);
            ASSERT_EQ(got.has_value(), taken[i].has_value()) << what << ", piece " << i;
            if (got)
                EXPECT_EQ(*got, *taken[i]) << what << ", piece " << i;
            else
                EXPECT_EQ(got.error(), taken[i].error()) << what << ", piece " << i;
        }
    }
}

class StreamedRequest : public testing::Test {
protected:
    StepTasks tasks_;
    ScriptedClient client_;
    MemoryConfig config_;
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
        (*registry_.find("http.request"))(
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

TEST_F(StreamedRequest, SendsTheCallerWholeTextMergedUntilItsNextEventAndTheWholeBodyAsTheAnswer)
{
    const std::string body = "data: {\"a\":\"caf\xC3\xA9\"}\n\ndata: {\"b\":1}\n\ndata: [DONE]\n\n";
    client_.pieces = {"data: {\"a\":\"caf\xC3", "\xA9\"}\n\n", "data: {\"b\":1}\n\n", "data: [DONE]\n\n"};
    const auto outcome = request({{"id", "r1"}, {"stream", true}});

    ASSERT_TRUE(outcome.value) << outcome.error.value_or("");
    EXPECT_EQ(*outcome.value, json({{"status", 200}, {"body", body}}));
    EXPECT_TRUE(caller_->events.empty()) << "nothing reaches a view before the main thread runs it";
    // The view took no event meanwhile, so one event holds all.
    EXPECT_EQ(chunksSeen("r1"), std::vector<std::string>{body});
    EXPECT_TRUE(other_->events.empty());
    // A stream may run long while it keeps sending; the stall limit ends one that stopped.
    EXPECT_GT(client_.requests.back().deadline, ports::HttpRequest{}.deadline);
}

TEST_F(StreamedRequest, EndsAStreamThatIsNoAnswerAndSaysWhy)
{
    const std::string start = "data: {\"a\":1}\n\n";
    std::string manyLines;
    while (manyLines.size() <= (std::size_t{16} << 20))
        manyLines += "data: {\"choices\":[{\"delta\":{\"content\":\"more and more\"}}]}\n\n";
    struct Case {
        const char* what;
        std::string piece;
        std::string message;
    };
    const Case cases[] = {
        {"past 16 MiB", manyLines,
            "The answer grew past 16 MiB, far more than any rewrite, so it was stopped. Try again, or choose another model "
            "if it keeps happening."},
        {"a line of more than 4 MiB", "data: " + std::string((std::size_t{4} << 20) + 1, 'x'),
            "The server sent more than 4 MiB without a line break, which no streamed answer does, so it was stopped. Try "
            "again, or turn off Stream answers in Settings if it keeps happening."},
        {"not UTF-8", "data: \xFF\n\n", "The answer is not valid UTF-8 text"},
    };
    for (const auto& [what, piece, message] : cases) {
        client_.pieces = {start, piece, "data: [DONE]\n\n"};
        caller_->events.clear();
        const auto outcome = request({{"id", what}, {"stream", true}});
        EXPECT_EQ(outcome.error.value_or("(answered)"), message) << what;
        EXPECT_EQ(client_.delivered, 2u) << what << ": the transfer goes on";
        EXPECT_EQ(chunksSeen(what), std::vector<std::string>{start}) << what;
    }
}

TEST_F(StreamedRequest, SendsNoPiecesUnlessAskedOrForAnErrorStatusOrABodyThatIsNotText)
{
    client_.pieces = {"{\"choices\":", "[]}"};
    EXPECT_TRUE(request({{"id", "plain"}}).value);
    EXPECT_TRUE(request({{"id", "off"}, {"stream", false}}).value);
    EXPECT_EQ(client_.requests.back().deadline, ports::HttpRequest{}.deadline);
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

    // A body that is not a stream is held to the size of any answer, not a stream's.
    client_.pieces = {"{\"text\":\"" + std::string((std::size_t{5} << 20), 'x') + "\"}"};
    EXPECT_TRUE(request({{"id", "plain-long"}}).value);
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
    EXPECT_TRUE(client_.requests.empty()) << "a refused request went out";
}

// A server that streams small events as fast as it can until the request is cancelled.
struct EndlessClient final : ports::HttpClient {
    std::atomic<std::size_t> delivered{0};
    Result<ports::HttpResponse> send(const ports::HttpRequest& request) override
    {
        const std::string piece = "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n";
        while (!request.cancelled->load()) {
            request.onBodyPiece(piece);
            delivered += piece.size();
        }
        return fail(ports::kCancelledMessage);
    }
};

TEST(EndlessStream, HoldsTheReaderToWhatTheViewTookAndEndsOnCancel)
{
    EndlessClient client;
    MemoryConfig config;
    services::ApprovedServer server{config};
    bridge::Registry registry;
    auto view = std::make_shared<RecordingSink>();
    Outcome streamed;
    Outcome cancelled;
    ThreadedTasks tasks; // last: its workers end before what they use
    services::addProviderHttpOperations(registry, client, tasks, server);
    const auto call = [&](const char* name, json args, Outcome& outcome) {
        (*registry.find(name))(
            bridge::Caller{"main", view}, args, std::make_unique<MainThreadReply>(tasks, outcome));
    };
    const auto received = [&] {
        std::size_t bytes = 0;
        for (const auto& event : view->events)
            bytes += event["payload"]["chunk"].get_ref<const std::string&>().size();
        return bytes;
    };

    call("http.request",
        {{"method", "POST"}, {"url", "https://api.openai.com/v1/chat/completions"}, {"body", "{}"}, {"id", "endless"},
            {"stream", true}},
        streamed);
    // However fast the server writes, the reader stays within a few batches of what the view took.
    tasks.runUntil([&] { return received() >= (std::size_t{1} << 20); },
        [&] { ASSERT_LE(client.delivered.load(), received() + (std::size_t{1} << 20)); });

    call("http.cancel", {{"id", "endless"}}, cancelled);
    tasks.runUntil([&] { return streamed.value || streamed.error; });
    EXPECT_EQ(cancelled.value, json(true));
    EXPECT_EQ(streamed.error.value_or("(answered)"), ports::kCancelledMessage);
}

} // namespace
