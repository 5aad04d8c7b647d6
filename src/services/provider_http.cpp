#include "services/provider_http.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "bridge/json_text.hpp"
#include "bridge/protocol.hpp"
#include "services/provider_policy.hpp"
#include "services/utf8_pieces.hpp"
#include "test_switch.hpp"

namespace parlevo::services {
namespace {

using nlohmann::json;
using bridge::argumentError;

constexpr std::size_t kMaxIdLength = 200;
constexpr const char* kIdExpected = "a string of 1 to 200 characters";
// A streamed answer shows that the server is still writing, and the stall limit
// ends one that stopped; a slow local model may write for many minutes.
constexpr std::chrono::milliseconds kStreamedDeadline = std::chrono::minutes(15);
// Far above any rewrite, even of a long text in the wordiest stream format
// (a few hundred bytes of JSON around each token): a stream that passes them
// is no answer, and showing it would bury the view.
constexpr StreamLimits kStreamLimits{.body = std::size_t{16} << 20, .line = std::size_t{4} << 20};
// A view hears of a stream at most once a frame, and a reader waits while
// this much text is still on its way to it: a server cannot flood the page.
constexpr std::chrono::milliseconds kFrame{16};
constexpr std::size_t kUnsentLimit = std::size_t{64} << 10;

constexpr const char* kNotUtf8Message = "The answer is not valid UTF-8 text";

std::string mebibytes(std::size_t bytes)
{
    return std::to_string(bytes >> 20) + " MiB";
}

std::string stopMessage(StreamStop stop)
{
    switch (stop) {
    case StreamStop::NotText:
        return kNotUtf8Message;
    case StreamStop::TooLarge:
        return "The answer grew past " + mebibytes(kStreamLimits.body)
            + ", far more than any rewrite, so it was stopped. Try again, or choose another model if it keeps happening.";
    case StreamStop::LineTooLong:
        return "The server sent more than " + mebibytes(kStreamLimits.line)
            + " without a line break, which no streamed answer does, so it was stopped. Try again, or turn off Stream answers in Settings if it keeps happening.";
    }
    return kNotUtf8Message;
}

// The requests still running that carry an id, by the window that sent them:
// a window cancels its own requests only.
class InFlight {
public:
    using Key = std::pair<std::string, std::string>; // window label, the view's id

    // The flag for a new request, or null when one with that id still runs.
    std::shared_ptr<std::atomic<bool>> begin(const Key& key)
    {
        std::lock_guard lock(mutex_);
        auto [it, added] = flags_.try_emplace(key, std::make_shared<std::atomic<bool>>(false));
        return added ? it->second : nullptr;
    }
    void end(const Key& key)
    {
        std::lock_guard lock(mutex_);
        flags_.erase(key);
    }
    // Whether a running request was told to stop.
    bool cancel(const Key& key)
    {
        std::lock_guard lock(mutex_);
        const auto it = flags_.find(key);
        if (it == flags_.end())
            return false;
        it->second->store(true);
        return true;
    }

private:
    std::mutex mutex_;
    std::map<Key, std::shared_ptr<std::atomic<bool>>> flags_;
};

// The request's id, absent when the view gave none.
Result<std::optional<std::string>> idFromArgs(const json& args)
{
    const auto it = args.find("id");
    if (it == args.end() || it->is_null())
        return std::optional<std::string>{};
    if (!it->is_string() || it->get_ref<const std::string&>().empty()
        || it->get_ref<const std::string&>().size() > kMaxIdLength)
        return fail(argumentError("id", kIdExpected));
    return std::optional<std::string>{it->get<std::string>()};
}

// Whether the view wants the body's pieces as they arrive; they go out under the request's id.
Result<bool> streamFromArgs(const json& args, bool hasId)
{
    const auto it = args.find("stream");
    if (it == args.end() || it->is_null())
        return false;
    if (!it->is_boolean())
        return fail(argumentError("stream", "a boolean"));
    if (it->get<bool>() && !hasId)
        return fail(argumentError("id", "given to stream the answer: its pieces are sent under it"));
    return it->get<bool>();
}

// Sends a stream's text to the view that asked, in order, on the main thread,
// merged into at most one event a frame by a pacer thread of its own. The
// reader, on the sending thread, waits while a batch is still unsent, never
// once the request is cancelled.
class StreamEvents : public std::enable_shared_from_this<StreamEvents> {
public:
    using Clock = std::chrono::steady_clock;

    StreamEvents(ports::TaskRunner& tasks, std::weak_ptr<bridge::EventSink> view, std::string id,
        std::shared_ptr<const std::atomic<bool>> cancelled)
        : tasks_(tasks), view_(std::move(view)), id_(std::move(id)), cancelled_(std::move(cancelled))
    {
    }
    StreamEvents(const StreamEvents&) = delete;
    StreamEvents& operator=(const StreamEvents&) = delete;
    ~StreamEvents() { finish(); }

    void add(std::string_view text)
    {
        {
            std::unique_lock lock(mutex_);
            while (unsent_.size() >= kUnsentLimit && !cancelled_->load())
                changed_.wait_for(lock, kFrame);
            unsent_.append(text);
            if (!pacer_.joinable())
                pacer_ = std::jthread([this] { pace(); });
        }
        changed_.notify_all();
    }

    // Sends what is left, at once: call it before the request is answered.
    void finish()
    {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
        if (pacer_.joinable())
            pacer_.join();
    }

private:
    void pace()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            // Something to send, and the view has the last event.
            changed_.wait(lock, [this] { return finished_ || (!unsent_.empty() && !sendDue_); });
            if (!finished_)
                changed_.wait_until(lock, lastSent_ + kFrame, [this] { return finished_; });
            if (!unsent_.empty() && !sendDue_) {
                sendDue_ = true;
                // Never the last owner here: the request holds one until the pacer has ended.
                tasks_.onMainThread([self = shared_from_this()] { self->send(); });
            }
            if (finished_)
                return; // an event still due takes the rest
        }
    }

    void send()
    {
        std::string text;
        {
            std::lock_guard lock(mutex_);
            text.swap(unsent_);
            sendDue_ = false;
            lastSent_ = Clock::now();
        }
        changed_.notify_all();
        if (auto sink = view_.lock())
            sink->emit({{"type", protocol::kHttpChunkEvent}, {"payload", {{"id", id_}, {"chunk", std::move(text)}}}});
    }

    ports::TaskRunner& tasks_;
    const std::weak_ptr<bridge::EventSink> view_;
    const std::string id_;
    const std::shared_ptr<const std::atomic<bool>> cancelled_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string unsent_;
    bool sendDue_ = false;
    bool finished_ = false;
    Clock::time_point lastSent_{};
    std::jthread pacer_; // last: it ends before the rest goes
};

// A streamed request's body on its way to the view; read and kept on the sending thread.
struct StreamReading {
    StreamText text{kStreamLimits};
    std::shared_ptr<StreamEvents> events;
    // Set when the stream ended early; the request was cancelled for it.
    std::optional<StreamStop> stop;
};

// Reads a 2xx body's pieces for the view; a piece that ends the stream ends the transfer too.
std::function<void(std::string_view)> streamReader(
    std::shared_ptr<StreamReading> reading, std::shared_ptr<std::atomic<bool>> cancel)
{
    return [reading = std::move(reading), cancel = std::move(cancel)](std::string_view piece) {
        auto text = reading->text.take(piece);
        if (!text) {
            reading->stop = text.error();
            cancel->store(true);
        } else if (!text->empty()) {
            reading->events->add(*text);
        }
    };
}

Result<ports::HttpRequest> requestFromArgs(const json& args)
{
    ports::HttpRequest request;
    const auto* method = bridge::stringArg(args, "method");
    if (!method)
        return fail(argumentError("method", "a string"));
    const auto* url = bridge::stringArg(args, "url");
    if (!url)
        return fail(argumentError("url", "a string"));
    request.method = *method;
    request.url = *url;

    if (const auto headers = args.find("headers"); headers != args.end() && !headers->is_null()) {
        if (!headers->is_object())
            return fail(argumentError("headers", "an object of strings"));
        for (const auto& [name, value] : headers->items()) {
            if (!value.is_string())
                return fail(argumentError("headers", "an object of strings"));
            request.headers.emplace_back(name, value.get<std::string>());
        }
    }
    if (const auto body = args.find("body"); body != args.end() && !body->is_null()) {
        if (!body->is_string())
            return fail(argumentError("body", "a string"));
        request.body = body->get<std::string>();
    }
    return request;
}

Result<json> answerOf(Result<ports::HttpResponse> result)
{
    if (!result)
        return std::move(result).error();
    auto body = bridge::utf8String(std::move(result->body));
    if (!body)
        return fail(kNotUtf8Message);
    return json{{"status", result->status}, {"body", std::move(*body)}};
}

// Where the request goes: the checked URL, or in the end-to-end build the
// loopback stand-in for the providers.
Result<ports::HttpRequest> routed(ports::HttpRequest request, const ApprovedServer& server)
{
    auto checked = checkRequestUrl(request.url, server.baseFor(request));
    if (!checked)
        return std::move(checked).error();
    request.url = std::move(checked->url);
    request.plainHttp = checked->plainHttp;
    const auto testProvider = test_switch::providerOverride();
    if (testProvider && checked->toApprovedServer) {
        request.caFile = testProvider->caFile; // the suite's own server signs with its CA
    } else if (testProvider) {
        auto rebased = rebaseUrl(request.url, testProvider->baseUrl);
        if (!rebased)
            return fail("The test provider address is not a valid URL");
        request.url = std::move(*rebased);
        request.caFile = testProvider->caFile;
    }
    return request;
}

} // namespace

void addProviderHttpOperations(
    bridge::Registry& registry, ports::HttpClient& client, ports::TaskRunner& tasks, const ApprovedServer& server)
{
    auto inFlight = std::make_shared<InFlight>();
    registry.addOperation("http.request", [&client, &tasks, &server, inFlight](const bridge::Caller& caller,
                                              const json& args, bridge::ReplyPtr reply) {
        if (!args.is_object())
            return reply->fail("The request must be an object");
        auto id = idFromArgs(args);
        if (!id)
            return reply->fail(std::move(id).error().message);
        const auto stream = streamFromArgs(args, id->has_value());
        if (!stream)
            return reply->fail(stream.error().message);
        auto request = requestFromArgs(args);
        if (request)
            request = routed(std::move(*request), server); // refused here, before any connection
        if (!request)
            return reply->fail(std::move(request).error().message);
        std::optional<InFlight::Key> key;
        std::shared_ptr<StreamReading> reading;
        if (*id) {
            key = InFlight::Key{caller.windowLabel, **id};
            auto flag = inFlight->begin(*key);
            if (!flag)
                return reply->fail("A request with the id \"" + **id + "\" is still running");
            if (*stream) {
                reading = std::make_shared<StreamReading>();
                reading->events = std::make_shared<StreamEvents>(tasks, caller.events, **id, flag);
                request->onBodyPiece = streamReader(reading, flag);
                request->deadline = kStreamedDeadline;
            }
            request->cancelled = std::move(flag);
        }
        tasks.spawn([&client, inFlight, key = std::move(key), reading = std::move(reading),
                        request = std::move(*request), reply = std::shared_ptr<bridge::Reply>(std::move(reply))] {
            auto result = [&]() -> Result<json> {
                try {
                    return answerOf(client.send(request));
                } catch (const std::exception& error) {
                    return fail(std::string("The request could not be sent: ") + error.what());
                }
            }();
            if (reading) {
                reading->events->finish(); // what is left goes out before the answer
                if (reading->stop)
                    result = fail(stopMessage(*reading->stop));
            }
            // Forgotten before the answer, so the view may reuse the id at once.
            if (key)
                inFlight->end(*key);
            bridge::answer(*reply, std::move(result));
        });
    });
    registry.addOperation("http.cancel", [inFlight](const bridge::Caller& caller, const json& args, bridge::ReplyPtr reply) {
        auto id = idFromArgs(args.is_object() ? args : json::object());
        if (!id || !*id)
            return reply->fail(argumentError("id", kIdExpected));
        reply->succeed(inFlight->cancel({caller.windowLabel, **id}));
    });
}

} // namespace parlevo::services
