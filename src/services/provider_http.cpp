#include "services/provider_http.hpp"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <thread>

#include "bridge/json_text.hpp"
#include "services/provider_policy.hpp"
#include "services/utf8_pieces.hpp"
#include "test_switch.hpp"

namespace parlevo::services {
namespace {

using nlohmann::json;
using bridge::argumentError;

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

// Sends a stream's shown text to the view that asked, on the main thread, at
// most one event a frame by a pacer thread of its own. The reader, on the
// sending thread, waits while a batch is still unsent, never once the request
// is cancelled.
class PacedEvents : public std::enable_shared_from_this<PacedEvents> {
public:
    using Clock = std::chrono::steady_clock;

    PacedEvents(ports::TaskRunner& tasks, StreamShow show, ports::CancelFlag cancelled)
        : tasks_(tasks), show_(std::move(show)), cancelled_(std::move(cancelled))
    {
    }
    PacedEvents(const PacedEvents&) = delete;
    PacedEvents& operator=(const PacedEvents&) = delete;
    ~PacedEvents() { finish(); }

    void add(std::string_view text)
    {
        if (text.empty())
            return;
        {
            std::unique_lock lock(mutex_);
            while (unsent_ >= kUnsentLimit && !cancelled_->load())
                changed_.wait_for(lock, kFrame);
            text_.append(text);
            unsent_ += text.size();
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
            changed_.wait(lock, [this] { return finished_ || (unsent_ > 0 && !sendDue_); });
            if (!finished_)
                changed_.wait_until(lock, lastSent_ + kFrame, [this] { return finished_; });
            if (unsent_ > 0 && !sendDue_) {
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
            text = text_;
            unsent_ = 0;
            sendDue_ = false;
            lastSent_ = Clock::now();
        }
        changed_.notify_all();
        if (auto sink = show_.view.lock())
            sink->emit(show_.event(std::move(text)));
    }

    ports::TaskRunner& tasks_;
    const StreamShow show_;
    const ports::CancelFlag cancelled_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_; // all that was shown so far
    std::size_t unsent_ = 0; // bytes added since the last event
    bool sendDue_ = false;
    bool finished_ = false;
    Clock::time_point lastSent_{};
    std::jthread pacer_; // last: it ends before the rest goes
};

// A streamed request's body on its way to the view; read and kept on the sending thread.
struct StreamReading {
    StreamText text{kStreamLimits};
    std::function<Result<std::string>(std::string_view)> read;
    std::shared_ptr<PacedEvents> events;
    // Why the stream ended early, when it did; the transfer was ended for it.
    std::optional<std::string> stop;

    void take(std::string_view piece, std::atomic<bool>& cancel)
    {
        if (stop)
            return;
        auto whole = text.take(piece);
        if (!whole) {
            stop = stopMessage(whole.error());
        } else if (auto shown = read(*whole)) {
            events->add(*shown);
        } else {
            stop = std::move(shown).error().message;
        }
        if (stop)
            cancel.store(true);
    }
};

Result<ports::HttpResponse> sent(ports::HttpClient& client, const ports::HttpRequest& request)
{
    try {
        return client.send(request);
    } catch (const std::exception& error) {
        return fail(std::string("The request could not be sent: ") + error.what());
    }
}

} // namespace

std::shared_ptr<ProviderExchange> ProviderExchange::create(
    ports::HttpClient& client, ports::TaskRunner& tasks, const ApprovedServer& server)
{
    return std::shared_ptr<ProviderExchange>(new ProviderExchange(client, tasks, server));
}

ProviderExchange::ProviderExchange(ports::HttpClient& client, ports::TaskRunner& tasks, const ApprovedServer& server)
    : client_(client), tasks_(tasks), server_(server)
{
}

// Where the request goes: the checked URL, or in the end-to-end build the
// loopback stand-in for the providers.
Result<ports::HttpRequest> ProviderExchange::routed(ports::HttpRequest request) const
{
    auto checked = checkRequestUrl(request.url, server_.baseFor(request));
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

Result<void> ProviderExchange::send(const std::string& window, ProviderSend send, Done done)
{
    auto request = routed(std::move(send.request)); // refused here, before any connection
    if (!request)
        return std::move(request).error();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::optional<Key> key;
    if (send.id) {
        key = Key{window, *send.id};
        std::lock_guard lock(mutex_);
        if (!running_.try_emplace(*key, Running{cancelled, std::move(send.onCancel)}).second)
            return fail("A request with the id \"" + *send.id + "\" is still running");
    }
    std::shared_ptr<StreamReading> reading;
    if (send.stream) {
        reading = std::make_shared<StreamReading>();
        reading->read = std::move(send.stream->read);
        reading->events = std::make_shared<PacedEvents>(tasks_, std::move(*send.stream), cancelled);
        request->onBodyPiece = [reading, cancelled](std::string_view piece) { reading->take(piece, *cancelled); };
        request->deadline = kStreamedDeadline;
    }
    request->cancelled = cancelled;
    tasks_.spawn([self = shared_from_this(), key = std::move(key), reading = std::move(reading),
                     request = std::move(*request), done = std::move(done)] {
        auto result = sent(self->client_, request);
        if (reading) {
            reading->events->finish(); // what is left goes out before the answer
            if (reading->stop)
                result = fail(*reading->stop);
        }
        if (result && !bridge::isValidUtf8(result->body))
            result = fail(kNotUtf8Message);
        // Forgotten before the answer, so the view may reuse the id at once.
        if (key) {
            std::lock_guard lock(self->mutex_);
            self->running_.erase(*key);
        }
        done(std::move(result));
    });
    return {};
}

bool ProviderExchange::cancel(const std::string& window, const std::string& id)
{
    std::function<void()> onCancel;
    {
        std::lock_guard lock(mutex_);
        const auto it = running_.find(Key{window, id});
        if (it == running_.end())
            return false;
        it->second.cancelled->store(true);
        onCancel = std::exchange(it->second.onCancel, nullptr);
    }
    if (onCancel)
        onCancel();
    return true;
}

Result<std::optional<std::string>> requestIdArgument(const json& args, const char* name)
{
    const auto it = args.find(name);
    if (it == args.end() || it->is_null())
        return std::optional<std::string>{};
    if (!it->is_string() || it->get_ref<const std::string&>().empty()
        || it->get_ref<const std::string&>().size() > kMaxRequestIdLength)
        return fail(argumentError(name, kRequestIdExpected));
    return std::optional<std::string>{it->get<std::string>()};
}

} // namespace parlevo::services
