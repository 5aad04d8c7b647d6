#include <exception>
#include <memory>
#include <variant>

#include "ipc/json_text.hpp"
#include "ipc/service_operations.hpp"
#include "platform/async.hpp"
#include "platform/http_client.hpp"
#include "test_switch.hpp"

namespace parlevo::ipc {
namespace {

using nlohmann::json;

std::variant<platform::HttpRequest, std::string> requestFromArgs(const json& args)
{
    platform::HttpRequest request;
    const auto* method = stringArg(args, "method");
    if (!method)
        return argumentError("method", "a string");
    const auto* url = stringArg(args, "url");
    if (!url)
        return argumentError("url", "a string");
    request.method = *method;
    request.url = *url;

    if (const auto headers = args.find("headers"); headers != args.end() && !headers->is_null()) {
        if (!headers->is_object())
            return argumentError("headers", "an object of strings");
        for (const auto& [name, value] : headers->items()) {
            if (!value.is_string())
                return argumentError("headers", "an object of strings");
            request.headers.emplace_back(name, value.get<std::string>());
        }
    }
    if (const auto body = args.find("body"); body != args.end() && !body->is_null()) {
        if (!body->is_string())
            return argumentError("body", "a string");
        request.body = body->get<std::string>();
    }
    return request;
}

void answer(Reply& reply, platform::HttpResult result)
{
    if (auto* failure = std::get_if<platform::HttpFailure>(&result)) {
        reply.fail(std::move(failure->message));
        return;
    }
    auto& response = std::get<platform::HttpResponse>(result);
    auto body = utf8String(std::move(response.body));
    if (!body) {
        reply.fail("The answer is not valid UTF-8 text");
        return;
    }
    json value = json::object();
    value["status"] = response.status;
    value["body"] = std::move(*body);
    reply.succeed(std::move(value));
}

void sendRequest(const Caller&, const json& args, ReplyPtr reply)
{
    if (!args.is_object()) {
        reply->fail("The request must be an object");
        return;
    }
    auto parsed = requestFromArgs(args);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        reply->fail(std::move(*error));
        return;
    }
    auto request = std::get<platform::HttpRequest>(std::move(parsed));

    // Refused here, before any connection is attempted.
    auto checked = platform::checkProviderUrl(request.url);
    if (auto* refusal = std::get_if<platform::UrlRefusal>(&checked)) {
        reply->fail(std::move(refusal->message));
        return;
    }
    request.url = std::get<std::string>(std::move(checked));

    if (const auto testProvider = test_switch::providerOverride()) {
        auto rebased = platform::rebaseUrl(request.url, testProvider->baseUrl);
        if (!rebased) {
            reply->fail("The test provider address is not a valid URL");
            return;
        }
        request.url = std::move(*rebased);
        request.caFile = testProvider->caFile;
    }

    platform::spawnDetached([request = std::move(request), reply = std::shared_ptr<Reply>(std::move(reply))] {
        try {
            answer(*reply, platform::sendHttpRequest(request));
        } catch (const std::exception& error) {
            reply->fail(std::string("The request could not be sent: ") + error.what());
        }
    });
}

} // namespace

void addHttpOperations(OperationTable& table)
{
    table.add("http.request", sendRequest);
}

} // namespace parlevo::ipc
