// The server the user approves in the host's dialog, and where requests may go after.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/operation_table.hpp"
#include "services/enhance.hpp"
#include "support.hpp"

namespace {

using nlohmann::json;
using namespace parlevo;
using namespace parlevo::test;

// Below the port: the questions asked, answered by the test.
struct ScriptedConsent final : ports::Consent {
    std::vector<ports::Question> asked;
    std::function<void(bool)> pending;
    void ask(const ports::Question& question, std::function<void(bool)> answered) override
    {
        asked.push_back(question);
        pending = std::move(answered);
    }
    void answer(bool accepted) { std::exchange(pending, nullptr)(accepted); }
};

struct Approval {
    MemoryConfig config;
    ScriptedConsent consent;
    services::ApprovedServer server{config};
    bridge::Registry registry;
    Approval() { services::addServerApprovalOperations(registry, server, consent); }
};

TEST(ServerApproval, TheUserAllowsAServerOnceAndItIsKept)
{
    Approval host;
    EXPECT_EQ(call(host.registry, "endpoint.get")->value, json(nullptr));

    const auto first = start(host.registry, "endpoint.approve", {{"baseUrl", "http://LOCALHOST:11434/v1/"}});
    ASSERT_EQ(host.consent.asked.size(), 1u);
    EXPECT_NE(host.consent.asked[0].detail.find("http://localhost:11434/v1"), std::string::npos);
    EXPECT_FALSE(answered(*first)) << "answered before the user did";

    // A page cannot stack questions while one is open.
    const auto second = call(host.registry, "endpoint.approve", {{"baseUrl", "https://elsewhere.example/v1"}});
    EXPECT_EQ(second->error.value_or(""), "Answer the question about the server that is still open first");
    EXPECT_EQ(host.consent.asked.size(), 1u);

    host.consent.answer(true);
    ASSERT_TRUE(answered(*first));
    EXPECT_EQ(first->value, json({{"baseUrl", "http://localhost:11434/v1"}}));
    // Kept once a view confirms that its model list answered.
    EXPECT_EQ(call(host.registry, "endpoint.get")->value, json(nullptr));
    EXPECT_EQ(call(host.registry, "endpoint.confirm", {{"baseUrl", "http://localhost:11434/v1"}})->value,
        json({{"baseUrl", "http://localhost:11434/v1"}}));
    EXPECT_EQ(call(host.registry, "endpoint.get")->value, json({{"baseUrl", "http://localhost:11434/v1"}}));
    EXPECT_EQ(host.config.files.at("approved-server"), "http://localhost:11434/v1\n");

    // The same server again needs no question; the next run knows it.
    const auto again = call(host.registry, "endpoint.approve", {{"baseUrl", "http://localhost:11434/v1"}});
    EXPECT_EQ(again->value, json({{"baseUrl", "http://localhost:11434/v1"}}));
    EXPECT_EQ(host.consent.asked.size(), 1u);
    EXPECT_EQ(services::ApprovedServer(host.config).baseUrl(), "http://localhost:11434/v1");
}

TEST(ServerApproval, DeclinedOrInvalidServersAreNotKept)
{
    Approval host;
    const auto declined = start(host.registry, "endpoint.approve", {{"baseUrl", "https://remote.example/v1"}});
    host.consent.answer(false);
    EXPECT_EQ(declined->error.value_or(""), "The server was not allowed, so nothing will be sent to it");
    EXPECT_FALSE(host.server.baseUrl());
    EXPECT_TRUE(host.config.files.empty());

    // Refused before any question.
    const struct {
        json args;
        std::string because;
    } invalid[] = {
        {{{"baseUrl", "http://192.168.1.5:11434/v1"}}, "on this computer"},
        {{{"baseUrl", "https://user:pw@remote.example/v1"}}, "user name or password"},
        {{{"baseUrl", 7}}, "baseUrl"},
        {json::object(), "baseUrl"},
    };
    for (const auto& [args, because] : invalid) {
        const auto refused = call(host.registry, "endpoint.approve", args);
        EXPECT_NE(refused->error.value_or("").find(because), std::string::npos) << args.dump();
    }
    EXPECT_EQ(host.consent.asked.size(), 1u);
}

TEST(ServerApproval, AKeptAddressThatNoLongerPassesCountsAsNone)
{
    for (const auto* kept : {"http://example.com/v1\n", "not a url", "http://localhost:11434/v1/\n", ""}) {
        MemoryConfig config;
        config.files["approved-server"] = kept;
        EXPECT_FALSE(services::ApprovedServer(config).baseUrl()) << kept;
    }
}

// A loopback port with nothing listening on it.
int closedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

TEST(ServerApproval, ARewriteReachesOnlyTheApprovedServer)
{
    ServiceHost host;
    host.settings.provider = "compatible";
    host.settings.modelName = "llama3";
    const auto base = "http://127.0.0.1:" + std::to_string(closedPort()) + "/v1";
    const auto rewrite = [&](const std::string& server) {
        host.settings.compatible.baseUrl = server;
        return call(host.registry, std::string(bridge::operations::kEnhance),
            {{"requestId", "r1"}, {"actionId", "makePolite"}, {"text", "hi"}})
            ->error.value_or("<answered>");
    };
    EXPECT_EQ(rewrite(base).rfind("Refused: only https://", 0), 0u);

    ASSERT_TRUE(host.server.approve(base));
    // Through the policy and over plain http: the client found nobody listening.
    EXPECT_EQ(rewrite(base), "The server refused the connection. Check the address and that the server is running.");
    EXPECT_EQ(rewrite("http://127.0.0.1:1/v1").rfind("Refused: ", 0), 0u);
    EXPECT_EQ(rewrite("https://127.0.0.1/v1"),
        "Refused: only api.openai.com, generativelanguage.googleapis.com and the server allowed in the settings may "
        "be requested");
}

TEST(ServerApproval, TheKeptServerStaysUntilANewOneIsConfirmed)
{
    const std::string kept = "http://localhost:11434/v1";
    const std::string next = "http://localhost:8080/v1";
    struct {
        MemoryConfig config;
        ScriptedConsent consent;
        std::optional<services::ApprovedServer> server;
        bridge::Registry registry;
    } host;
    host.config.files["approved-server"] = kept + "\n";
    host.server.emplace(host.config);
    services::addServerApprovalOperations(host.registry, *host.server, host.consent);
    const auto keptStill = [&](const char* when) {
        EXPECT_EQ(call(host.registry, "endpoint.get")->value, json({{"baseUrl", kept}})) << when;
        EXPECT_EQ(host.config.files.at("approved-server"), kept + "\n") << when;
        EXPECT_EQ(services::ApprovedServer(host.config).baseUrl(), kept) << when; // the next run's
    };

    const auto declined = start(host.registry, "endpoint.approve", {{"baseUrl", next}});
    host.consent.answer(false);
    EXPECT_TRUE(declined->error);
    keptStill("declined");
    EXPECT_EQ(call(host.registry, "endpoint.confirm", {{"baseUrl", next}})->error.value_or(""),
        "The server has not been allowed yet. Press Connect to allow it");
    keptStill("confirmed without being allowed");

    const auto allowed = start(host.registry, "endpoint.approve", {{"baseUrl", next + "/"}});
    host.consent.answer(true);
    EXPECT_EQ(allowed->value, json({{"baseUrl", next}}));
    EXPECT_EQ(host.server->onTrial(), next);
    keptStill("allowed, its model list not yet answered");

    // Connecting again, e.g. with another key, asks nothing more.
    EXPECT_EQ(call(host.registry, "endpoint.approve", {{"baseUrl", next}})->value, json({{"baseUrl", next}}));
    EXPECT_EQ(host.consent.asked.size(), 2u);
    // Confirming the kept one changes nothing.
    EXPECT_EQ(call(host.registry, "endpoint.confirm", {{"baseUrl", kept}})->value, json({{"baseUrl", kept}}));
    keptStill("the kept one confirmed");

    EXPECT_EQ(call(host.registry, "endpoint.confirm", {{"baseUrl", next + "/"}})->value, json({{"baseUrl", next}}));
    EXPECT_EQ(call(host.registry, "endpoint.get")->value, json({{"baseUrl", next}}));
    EXPECT_EQ(host.config.files.at("approved-server"), next + "\n");
    EXPECT_FALSE(host.server->onTrial());
}

TEST(ServerApproval, AServerOnTrialAnswersItsModelListAlone)
{
    ServiceHost host;
    const auto kept = "http://127.0.0.1:" + std::to_string(closedPort()) + "/v1";
    const auto trial = "http://127.0.0.1:" + std::to_string(closedPort()) + "/v2";
    const auto send = [&](const std::string& method, const std::string& url) {
        return await(*sendThrough(*host.exchange, {.request = {.method = method, .url = url}}))
            .error.value_or("<answered>");
    };
    const auto reached = "The server refused the connection. Check the address and that the server is running.";
    ASSERT_TRUE(host.server.approve(kept));
    host.server.allowOnTrial(trial);

    EXPECT_EQ(call(host.registry, std::string(bridge::operations::kServerModels), {{"baseUrl", trial}})->error, reached);
    EXPECT_EQ(send("GET", trial + "/models"), reached);
    EXPECT_EQ(send("POST", kept + "/chat/completions"), reached);
    const std::pair<std::string, std::string> refused[] = {
        {"POST", trial + "/chat/completions"},
        {"POST", trial + "/models"},
        {"GET", trial + "/models/x"},
        {"GET", trial + "/models?x=1"},
    };
    for (const auto& [method, url] : refused)
        EXPECT_EQ(send(method, url).rfind("Refused: ", 0), 0u) << method << " " << url;
}

} // namespace

namespace {

TEST(ServerApproval, TheQuestionNamesTheServerAsItIsReached)
{
    Approval host;
    // Refused before any question: an address that reads as another one.
    for (const auto* spoof : {"https://evil.example/v1/\u202Emoc.iapnepo.ipa//:sptth", "https://\u0430pi.openai.com/v1"}) {
        const auto refused = call(host.registry, "endpoint.approve", {{"baseUrl", spoof}});
        EXPECT_TRUE(refused->error) << spoof;
    }
    EXPECT_TRUE(host.consent.asked.empty());

    // A name in another script is shown as the ASCII name it is looked up by, on a line of its own.
    const auto asked = start(host.registry, "endpoint.approve", {{"baseUrl", "https://\u0440\u0435\u0434\u0438\u0441.example/v1/chat"}});
    ASSERT_EQ(host.consent.asked.size(), 1u);
    const auto& detail = host.consent.asked[0].detail;
    EXPECT_NE(detail.find("\n\nhttps://xn--d1abk3ai.example/v1/chat\n\n"), std::string::npos) << detail;
    EXPECT_NE(detail.find("\n\nServer: xn--d1abk3ai.example\n\n"), std::string::npos) << detail;
    host.consent.answer(false);
    EXPECT_TRUE(asked->error);
}

} // namespace
