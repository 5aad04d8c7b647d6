// A streamed provider request: its body reaches the view that asked as whole
// UTF-8 text, merged into few events and held to what an answer can be, while
// the final answer stays the whole body.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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

// Work for a worker runs at once; work for the main thread, from any thread,
// waits until the test runs it.
struct StepTasks final : ports::TaskRunner {
    std::mutex mutex;
    std::vector<std::function<void()>> mainThread;
    void spawn(std::function<void()> work) override { work(); }
    void onMainThread(std::function<void()> work) override
    {
        std::lock_guard lock(mutex);
        mainThread.push_back(std::move(work));
    }
    void runMainThread()
    {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mutex);
            due.swap(mainThread);
        }
        for (auto& work : due)
            work();
    }
};

// Answers with a fixed status, handing its body to the reader in the given
// pieces; stops, as the real client does, once the request is cancelled.
struct ScriptedClient final : ports::HttpClient {
    int status = 200;
    std::vector<std::string> pieces;
    std::vector<std::string> urls;
    std::chrono::milliseconds lastDeadline{};
    std::size_t delivered = 0;
    Result<ports::HttpResponse> send(const ports::HttpRequest& request) override
    {
        urls.push_back(request.url);
        lastDeadline = request.deadline;
        delivered = 0;
        std::string body;
        for (const auto& piece : pieces) {
            body += piece;
            if (request.onBodyPiece && status >= 200 && status <= 299)
                request.onBodyPiece(piece);
            ++delivered;
            if (request.cancelled && request.cancelled->load())
                return fail(ports::kCancelledMessage);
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
    EXPECT_GT(client_.lastDeadline, ports::HttpRequest{}.deadline);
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
    EXPECT_TRUE(client_.urls.empty()) << "a refused request went out";
}

// Workers are threads; main-thread work waits until the test thread runs it.
class ThreadedTasks final : public ports::TaskRunner {
public:
    ~ThreadedTasks() override
    {
        for (auto& worker : workers_)
            worker.join();
    }
    void spawn(std::function<void()> work) override { workers_.emplace_back(std::move(work)); }
    void onMainThread(std::function<void()> work) override
    {
        std::lock_guard lock(mutex_);
        due_.push_back(std::move(work));
        ready_.notify_one();
    }
    // Runs the main thread's work as it comes until `done`, checking `meanwhile` after each.
    void runUntil(const std::function<bool()>& done, const std::function<void()>& meanwhile = [] {})
    {
        while (!done()) {
            std::unique_lock lock(mutex_);
            if (!ready_.wait_for(lock, std::chrono::milliseconds(50), [this] { return !due_.empty(); }))
                continue;
            auto work = std::move(due_.front());
            due_.pop_front();
            lock.unlock();
            work();
            meanwhile();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> due_;
    std::vector<std::thread> workers_;
};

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

// Answers on the main thread, as the real replies reach the page.
class MainThreadReply final : public bridge::Reply {
public:
    MainThreadReply(ports::TaskRunner& tasks, Outcome& outcome) : tasks_(tasks), outcome_(outcome) {}
    void succeed(json value) override
    {
        tasks_.onMainThread([&outcome = outcome_, value = std::move(value)] { outcome.value = value; });
    }
    void fail(std::string message) override
    {
        tasks_.onMainThread([&outcome = outcome_, message = std::move(message)] { outcome.error = message; });
    }

private:
    ports::TaskRunner& tasks_;
    Outcome& outcome_;
};

TEST(EndlessStream, HoldsTheReaderToWhatTheViewTookAndEndsOnCancel)
{
    EndlessClient client;
    NoConfig config;
    services::ApprovedServer server{config};
    bridge::Registry registry;
    auto view = std::make_shared<RecordingSink>();
    Outcome streamed;
    Outcome cancelled;
    ThreadedTasks tasks; // last: its workers end before what they use
    services::addProviderHttpOperations(registry, client, tasks, server);
    const auto call = [&](const char* name, json args, Outcome& outcome) {
        (*registry.find(bridge::Road::Operation, name))(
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
