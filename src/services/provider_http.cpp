#include "services/provider_http.hpp"

#include <exception>
#include <memory>

#include "bridge/json_text.hpp"
#include "services/provider_policy.hpp"
#include "test_switch.hpp"

namespace parlevo::services {
namespace {

using nlohmann::json;
using bridge::argumentError;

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

// Where the request goes: the checked provider URL, or in the end-to-end
// build the loopback stand-in for the providers.
Result<ports::HttpRequest> routed(ports::HttpRequest request)
{
    auto checked = checkProviderUrl(request.url);
    if (!checked)
        return std::move(checked).error();
    request.url = std::move(*checked);
    if (const auto testProvider = test_switch::providerOverride()) {
        auto rebased = rebaseUrl(request.url, testProvider->baseUrl);
        if (!rebased)
            return fail("The test provider address is not a valid URL");
        request.url = std::move(*rebased);
        request.caFile = testProvider->caFile;
    }
    return request;
}

} // namespace

void addProviderHttpOperations(bridge::Registry& registry, ports::HttpClient& client, ports::TaskRunner& tasks)
{
    registry.addOperation("http.request", [&client, &tasks](const bridge::Caller&, const json& args, bridge::ReplyPtr reply) {
        if (!args.is_object())
            return reply->fail("The request must be an object");
        auto request = requestFromArgs(args);
        if (request)
            request = routed(std::move(*request)); // refused here, before any connection
        if (!request)
            return reply->fail(std::move(request).error().message);
        tasks.spawn([&client, request = std::move(*request), reply = std::shared_ptr<bridge::Reply>(std::move(reply))] {
            try {
                bridge::answer(*reply, answerOf(client.send(request)));
            } catch (const std::exception& error) {
                reply->fail(std::string("The request could not be sent: ") + error.what());
            }
        });
    });
}

} // namespace parlevo::services
