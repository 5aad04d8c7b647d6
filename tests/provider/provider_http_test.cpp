// The exchange every provider request goes through: a streamed body reaches
// the view that asked as whole UTF-8 text, merged into few events and held to
// what an answer can be, while the answer stays the whole body; a cancel ends
// even a server that never stops.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

// What the exchange shows a view: an event a test can read, and the body's text as it comes.
services::StreamShow showTo(const std::shared_ptr<RecordingSink>& view, const std::string& id)
{
    return {.view = view,
        .event = [id](std::string text) {
            return json{{"type", "shown"}, {"payload", {{"id", id}, {"text", std::move(text)}}}};
        },
        .read = [](std::string_view text) -> Result<std::string> { return std::string(text); }};
}

// Keeps what the exchange answered in an outcome.
services::ProviderExchange::Done answerInto(Outcome& outcome)
{
    return [&outcome](Result<ports::HttpResponse> result) {
        ++outcome.answers;
        if (result)
            outcome.value = json{{"status", result->status}, {"body", std::move(result->body)}};
        else
            outcome.error = std::move(result).error().message;
    };
}

class StreamedRequest : public testing::Test {
protected:
    StepTasks tasks_;
    ScriptedClient client_;
    MemoryConfig config_;
    services::ApprovedServer server_{config_};
    const std::shared_ptr<services::ProviderExchange> exchange_ =
        services::ProviderExchange::create(client_, tasks_, server_);
    std::shared_ptr<RecordingSink> caller_ = std::make_shared<RecordingSink>();

    // A request of the main window's, its body shown to it as it arrives when
    // `streamed`; answered before this returns.
    Outcome request(const std::string& id, bool streamed)
    {
        Outcome outcome;
        services::ProviderSend send{
            .request = {.method = "POST", .url = "https://api.openai.com/v1/chat/completions", .body = "{}"}, .id = id};
        if (streamed)
            send.stream = showTo(caller_, id);
        if (auto started = exchange_->send("main", std::move(send), answerInto(outcome)); !started)
            answerInto(outcome)(std::move(started).error());
        return outcome;
    }

    // The texts the calling view was shown, once the main thread ran.
    std::vector<std::string> shownTexts(const std::string& id)
    {
        tasks_.runMainThread();
        std::vector<std::string> texts;
        for (const auto& event : caller_->events) {
            EXPECT_EQ(event["payload"]["id"], id);
            texts.push_back(event["payload"]["text"]);
        }
        return texts;
    }
};

TEST_F(StreamedRequest, ShowsTheCallerWholeTextMergedUntilItsNextEventAndAnswersWithTheWholeBody)
{
    const std::string body = "data: {\"a\":\"caf\xC3\xA9\"}\n\ndata: {\"b\":1}\n\ndata: [DONE]\n\n";
    client_.pieces = {"data: {\"a\":\"caf\xC3", "\xA9\"}\n\n", "data: {\"b\":1}\n\n", "data: [DONE]\n\n"};
    const auto outcome = request("r1", true);

    ASSERT_TRUE(outcome.value) << outcome.error.value_or("");
    EXPECT_EQ(*outcome.value, json({{"status", 200}, {"body", body}}));
    EXPECT_TRUE(caller_->events.empty()) << "nothing reaches a view before the main thread runs it";
    // The view took no event meanwhile, so one event holds all.
    EXPECT_EQ(shownTexts("r1"), std::vector<std::string>{body});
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
        const auto outcome = request(what, true);
        EXPECT_EQ(outcome.error.value_or("(answered)"), message) << what;
        EXPECT_EQ(client_.delivered, 2u) << what << ": the transfer goes on";
        EXPECT_EQ(shownTexts(what), std::vector<std::string>{start}) << what;
    }
}

TEST_F(StreamedRequest, ShowsNothingUnlessAskedOrForAnErrorStatusOrABodyThatIsNotText)
{
    client_.pieces = {"{\"choices\":", "[]}"};
    EXPECT_TRUE(request("plain", false).value);
    EXPECT_EQ(client_.requests.back().deadline, ports::HttpRequest{}.deadline);
    EXPECT_TRUE(shownTexts("").empty());

    client_.status = 429;
    const auto refused = request("r2", true);
    ASSERT_TRUE(refused.value);
    EXPECT_EQ((*refused.value)["status"], 429);
    EXPECT_TRUE(shownTexts("r2").empty());

    client_.status = 200;
    client_.pieces = {"ok ", "\xFF", "later"};
    const auto broken = request("r3", true);
    EXPECT_EQ(broken.error.value_or("(answered)"), "The answer is not valid UTF-8 text");
    EXPECT_EQ(shownTexts("r3"), std::vector<std::string>{"ok "});
    caller_->events.clear();

    // A body that is not streamed is held to the size of any answer, not a stream's.
    client_.pieces = {"{\"text\":\"" + std::string((std::size_t{5} << 20), 'x') + "\"}"};
    EXPECT_TRUE(request("plain-long", false).value);
    // Nor is a body that is not text ever an answer.
    client_.pieces = {"{\"text\":\"\xC0\xAF\"}"};
    EXPECT_EQ(request("plain-broken", false).error.value_or("(answered)"), "The answer is not valid UTF-8 text");
}

TEST_F(StreamedRequest, DropsWhatIsShownToAViewThatIsGone)
{
    client_.pieces = {"one", "two"};
    EXPECT_TRUE(request("r4", true).value);
    const std::weak_ptr<RecordingSink> seen = caller_;
    caller_.reset();
    tasks_.runMainThread(); // must not reach the sink that is gone
    EXPECT_TRUE(seen.expired());
}

// A server that streams small events as fast as it can until the request is cancelled.
struct EndlessClient final : ports::HttpClient {
    std::atomic<std::size_t> delivered{0};
    std::atomic<bool> ended{false};
    Result<ports::HttpResponse> send(const ports::HttpRequest& request) override
    {
        const std::string piece = "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n";
        while (!request.cancelled->load()) {
            request.onBodyPiece(piece);
            delivered += piece.size();
        }
        ended = true;
        return fail(ports::kCancelledMessage);
    }
};

TEST(EndlessStream, HoldsTheReaderToWhatTheViewTookAndEndsOnCancel)
{
    EndlessClient client;
    MemoryConfig config;
    services::ApprovedServer server{config};
    auto view = std::make_shared<RecordingSink>();
    Outcome streamed;
    bool toldOfCancel = false;
    ThreadedTasks tasks; // last: its workers end before what they use
    const auto exchange = services::ProviderExchange::create(client, tasks, server);
    const auto shown = [&] {
        std::lock_guard lock(view->mutex);
        return view->events.empty() ? std::size_t{0}
                                    : view->events.back()["payload"]["text"].get_ref<const std::string&>().size();
    };

    ASSERT_TRUE(exchange->send("main",
        {.request = {.method = "POST", .url = "https://api.openai.com/v1/chat/completions", .body = "{}"},
            .id = "endless", .stream = showTo(view, "endless"), .onCancel = [&] { toldOfCancel = true; }},
        [&](Result<ports::HttpResponse> result) {
            tasks.onMainThread(
                [&streamed, result = std::move(result)]() mutable { answerInto(streamed)(std::move(result)); });
        }));
    // However fast the server writes, the reader stays within a batch (64 KiB)
    // of what the view took: no event shows much more than the one before.
    const std::size_t batches = std::size_t{128} << 10;
    std::size_t before = 0;
    tasks.runUntil([&] { return shown() >= (std::size_t{1} << 20); }, [&] {
        ASSERT_LE(shown(), before + batches);
        before = shown();
        ASSERT_LE(client.delivered.load(), before + batches);
    });

    EXPECT_TRUE(exchange->cancel("main", "endless"));
    EXPECT_TRUE(toldOfCancel);
    tasks.runUntil([&] { return streamed.answered(); });
    EXPECT_TRUE(client.ended);
    EXPECT_EQ(streamed.error.value_or("(answered)"), ports::kCancelledMessage);
}

} // namespace
