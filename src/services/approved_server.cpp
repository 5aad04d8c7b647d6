#include "services/approved_server.hpp"

#include <memory>
#include <string_view>

#include "bridge/operation_table.hpp"
#include "context/identity.hpp"
#include "services/provider_policy.hpp"

namespace parlevo::services {
namespace {

using nlohmann::json;

constexpr const char* kConfigName = "approved-server";
constexpr const char* kDeclined = "The server was not allowed, so nothing will be sent to it";
constexpr const char* kStillAsking = "Answer the question about the server that is still open first";
constexpr const char* kNotOnTrial = "The server has not been allowed yet. Press Connect to allow it";
// Under the base, as OpenAI's API and the settings' model list name it.
constexpr std::string_view kModelListPath = "/models";

// The base is a checkServerBase result: ASCII, its host in punycode. The host
// has a line of its own, so that a long path cannot pass for another server.
ports::Question questionFor(const std::string& baseUrl)
{
    const std::string product(context::kProductName);
    return {
        .title = "Allow this server?",
        // The sentence ends before the address, so no word of it is left alone on a line when it wraps.
        .detail = product + " will send the texts you rewrite, and the API key you enter for it, to this address:\n\n" + baseUrl
            + "\n\nServer: " + hostOf(baseUrl).value_or(baseUrl) + "\n\nAllow it only if you trust this server.",
        .acceptLabel = "_Allow",
    };
}

json answerFor(const std::string& baseUrl)
{
    return {{"baseUrl", baseUrl}};
}

// The request's "baseUrl", as checkServerBase keeps it.
Result<std::string> baseArgument(const json& args)
{
    const auto* text = bridge::stringArg(args, "baseUrl");
    if (!text)
        return fail(bridge::argumentError("baseUrl", "a string"));
    return checkServerBase(*text);
}

} // namespace

ApprovedServer::ApprovedServer(ports::HostConfig& config)
    : config_(config)
{
    // A kept address that no longer passes (edited by hand, or from a future
    // version) counts as none.
    if (auto kept = config_.read(kConfigName)) {
        while (!kept->empty() && (kept->back() == '\n' || kept->back() == '\r'))
            kept->pop_back();
        if (auto base = checkServerBase(*kept); base && *base == *kept)
            baseUrl_ = *std::move(base);
    }
}

const std::optional<std::string>& ApprovedServer::baseFor(const ports::HttpRequest& request) const
{
    if (onTrial_ && request.method == "GET" && request.url == *onTrial_ + std::string(kModelListPath))
        return onTrial_;
    return baseUrl_;
}

void ApprovedServer::allowOnTrial(const std::string& baseUrl)
{
    onTrial_ = baseUrl;
}

Result<void> ApprovedServer::approve(const std::string& baseUrl)
{
    if (auto written = config_.write(kConfigName, baseUrl + "\n"); !written)
        return fail("The server could not be saved: " + written.error().message);
    baseUrl_ = baseUrl;
    if (onTrial_ == baseUrl)
        onTrial_.reset();
    return {};
}

void addServerApprovalOperations(bridge::Registry& registry, ApprovedServer& server, ports::Consent& consent)
{
    registry.addOperation(std::string(bridge::operations::kEndpointGet), [&server](const bridge::Caller&, const json&, bridge::ReplyPtr reply) {
        reply->succeed(server.baseUrl() ? answerFor(*server.baseUrl()) : json(nullptr));
    });

    auto asking = std::make_shared<bool>(false);
    registry.addOperation(std::string(bridge::operations::kEndpointApprove), [&server, &consent, asking](const bridge::Caller&, const json& args,
                                                  bridge::ReplyPtr reply) {
        auto base = baseArgument(args);
        if (!base)
            return reply->fail(std::move(base).error().message);
        if (server.baseUrl() == *base || server.onTrial() == *base)
            return reply->succeed(answerFor(*base));
        // One question at a time, so a page cannot pile dialogs up.
        if (*asking)
            return reply->fail(kStillAsking);
        *asking = true;
        consent.ask(questionFor(*base),
            [&server, asking, base = *base, reply = std::shared_ptr<bridge::Reply>(std::move(reply))](bool accepted) {
                *asking = false;
                if (!accepted)
                    return reply->fail(kDeclined);
                server.allowOnTrial(base);
                reply->succeed(answerFor(base));
            });
    });

    registry.addOperation(std::string(bridge::operations::kEndpointConfirm), [&server](const bridge::Caller&, const json& args, bridge::ReplyPtr reply) {
        auto base = baseArgument(args);
        if (!base)
            return reply->fail(std::move(base).error().message);
        if (server.baseUrl() == *base)
            return reply->succeed(answerFor(*base));
        if (server.onTrial() != *base)
            return reply->fail(kNotOnTrial);
        auto kept = server.approve(*base);
        if (!kept)
            return reply->fail(std::move(kept).error().message);
        reply->succeed(answerFor(*base));
    });
}

} // namespace parlevo::services
