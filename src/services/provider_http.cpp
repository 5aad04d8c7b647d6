#include "services/provider_http.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

// Sends each piece of a 2xx body to the view that asked, in order, on the main
// thread, as whole UTF-8 text; a body that is not UTF-8 sends nothing more (the
// final answer says why).
std::function<void(std::string_view)> pieceSender(
    ports::TaskRunner& tasks, std::weak_ptr<bridge::EventSink> view, std::string id)
{
    return [&tasks, view = std::move(view), id = std::move(id), pieces = std::make_shared<Utf8Pieces>()](
               std::string_view piece) {
        auto text = pieces->take(piece);
        if (!text || text->empty())
            return;
        tasks.onMainThread([view, id, text = std::move(*text)]() mutable {
            if (auto sink = view.lock())
                sink->emit({{"type", protocol::kHttpChunkEvent}, {"payload", {{"id", std::move(id)}, {"chunk", std::move(text)}}}});
        });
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
        return fail("The answer is not valid UTF-8 text");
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
        if (*id) {
            key = InFlight::Key{caller.windowLabel, **id};
            auto flag = inFlight->begin(*key);
            if (!flag)
                return reply->fail("A request with the id \"" + **id + "\" is still running");
            request->cancelled = std::move(flag);
            if (*stream) {
                request->onBodyPiece = pieceSender(tasks, caller.events, **id);
                request->deadline = kStreamedDeadline;
            }
        }
        tasks.spawn([&client, inFlight, key = std::move(key), request = std::move(*request),
                        reply = std::shared_ptr<bridge::Reply>(std::move(reply))] {
            auto result = [&]() -> Result<json> {
                try {
                    return answerOf(client.send(request));
                } catch (const std::exception& error) {
                    return fail(std::string("The request could not be sent: ") + error.what());
                }
            }();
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
