// The rewrite request through the real HTTP client to a compatible server on
// this computer (plain http on loopback, as a local model server runs): what
// arrives there, the stream as it comes back, and the model list.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/operation_table.hpp"
#include "net/curl_http_client.hpp"
#include "services/enhance.hpp"
#include "fakes.hpp"

namespace {

using nlohmann::json;
using namespace parlevo;
using namespace parlevo::test;

// A plain HTTP server on 127.0.0.1: keeps each request and answers it with a
// status and a body written in the pieces the handler gives, then closes.
class LoopbackServer {
public:
    struct Request {
        std::string head; // request line and headers, each with its CRLF, as sent
        std::string body;
    };
    struct Response {
        int status = 200;
        std::vector<std::string> pieces;
    };

    explicit LoopbackServer(std::function<Response(const Request&)> handler) : handler_(std::move(handler))
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer()
    {
        shutdown(listener_, SHUT_RDWR); // ends the accept
        thread_.join();
        close(listener_);
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
    std::vector<Request> requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve()
    {
        for (;;) {
            const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                return;
            answer(connection);
            close(connection);
        }
    }

    void answer(int connection)
    {
        std::string received;
        char buffer[4096];
        std::size_t headEnd = std::string::npos;
        std::size_t bodyLength = 0;
        while (headEnd == std::string::npos || received.size() < headEnd + 4 + bodyLength) {
            const auto got = recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            received.append(buffer, static_cast<std::size_t>(got));
            if (headEnd == std::string::npos && (headEnd = received.find("\r\n\r\n")) != std::string::npos) {
                const auto at = received.find("Content-Length: ");
                if (at != std::string::npos && at < headEnd)
                    bodyLength = std::stoul(received.substr(at + 16));
            }
        }
        Request request{received.substr(0, headEnd + 2), received.substr(headEnd + 4)};
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        const auto response = handler_(request);
        const std::string head = "HTTP/1.1 " + std::to_string(response.status)
            + " Answer\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
        send(connection, head.data(), head.size(), MSG_NOSIGNAL);
        for (const auto& piece : response.pieces)
            send(connection, piece.data(), piece.size(), MSG_NOSIGNAL);
    }

    std::function<Response(const Request&)> handler_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Request> requests_;
};

std::string delta(const std::string& text)
{
    return "data: " + json{{"choices", json::array({{{"index", 0}, {"delta", {{"content", text}}}}})}}.dump() + "\n\n";
}

constexpr const char* kKey = "sk-local-0123456789";

class LocalServer : public testing::Test {
protected:
    LoopbackServer provider_{[](const LoopbackServer::Request& request) -> LoopbackServer::Response {
        if (request.head.starts_with("GET /v1/models "))
            return {200, {R"({"data":[{"id":"llama3"},{"id":"qwen3"}]})"}};
        // A character cut between two writes.
        const std::string word = delta(" w\xC3\xB6rld");
        const auto cut = word.find('\xC3') + 1;
        return {200, {delta("<think>Which words"), delta("?</think>\n"), delta("Hello"), word.substr(0, cut),
                         word.substr(cut),
                         "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}],"
                         "\"usage\":{\"prompt_tokens\":21,\"completion_tokens\":9,\"total_tokens\":30}}\n\n",
                         "data: [DONE]\n\n"}};
    }};
    net::CurlHttpClient client_;
    MemoryConfig config_;
    std::unique_ptr<services::ApprovedServer> server_;
    bridge::Registry registry_;
    services::SettingsRecord settings_ = services::defaultSettings();
    std::vector<services::UsageToRecord> recorded_;
    std::shared_ptr<RecordingSink> view_ = std::make_shared<RecordingSink>();
    ThreadedTasks tasks_; // last: its workers end before what they use

    LocalServer()
    {
        config_.files["approved-server"] = provider_.base();
        server_ = std::make_unique<services::ApprovedServer>(config_);
        settings_.provider = "compatible";
        settings_.modelName = "llama3";
        settings_.compatible.baseUrl = provider_.base();
        settings_.streamAnswers = true;
        services::addEnhanceOperations(registry_, client_, tasks_, *server_,
            {.settings = [this] { return settings_; },
                .key = [](std::string_view) { return std::optional<std::string>(kKey); },
                .record = [this](const services::UsageToRecord& usage) -> std::optional<services::UsageEntry> {
                    recorded_.push_back(usage);
                    return services::UsageEntry{usage.promptTokens, usage.completionTokens,
                        usage.promptTokens + usage.completionTokens, 0.0, 1, usage.provider, usage.model};
                }});
    }

    Outcome call(std::string_view operation, const json& args)
    {
        Outcome outcome;
        (*registry_.find(operation))(
            bridge::Caller{"floating", view_}, args, std::make_unique<MainThreadReply>(tasks_, outcome));
        tasks_.runUntil([&] { return outcome.answered(); });
        return outcome;
    }
};

TEST_F(LocalServer, RewritesThroughTheRealClientAndStreamsTheShownAnswer)
{
    const auto outcome = call(bridge::operations::kEnhance, {{"requestId", "a"}, {"actionId", "makeFormal"}, {"text", "yo"}});
    ASSERT_TRUE(outcome.value) << outcome.error.value_or("");
    EXPECT_EQ((*outcome.value)["text"], "Hello w\xC3\xB6rld");
    EXPECT_EQ((*outcome.value)["usage"]["totalTokens"], 30);

    const auto requests = provider_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& head = requests[0].head;
    EXPECT_TRUE(head.starts_with("POST /v1/chat/completions HTTP/1.1\r\n")) << head;
    EXPECT_NE(head.find("\r\nAuthorization: Bearer " + std::string(kKey) + "\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << head;
    const auto expected = services::providerRequest(
        {"compatible", "llama3", kKey, settings_.compatible}, "Make formal and professional.", "yo", true);
    ASSERT_TRUE(expected);
    EXPECT_EQ(requests[0].body, expected->body);

    ASSERT_EQ(recorded_.size(), 1u);
    EXPECT_EQ(recorded_[0].model, "llama3");
    EXPECT_EQ(recorded_[0].completionTokens, 9);
    ASSERT_TRUE(recorded_[0].price) << "a server on this computer costs nothing";
    EXPECT_EQ(recorded_[0].price->input, 0);

    // However the pieces were merged, the view saw the shown answer grow to the whole, reasoning hidden.
    std::lock_guard lock(view_->mutex);
    ASSERT_FALSE(view_->events.empty());
    std::string before;
    for (const auto& event : view_->events) {
        const std::string text = event["payload"]["text"];
        EXPECT_TRUE(text.starts_with(before) && text.size() > before.size()) << text;
        before = text;
    }
    EXPECT_EQ(before, "Hello w\xC3\xB6rld");
}

TEST_F(LocalServer, AsksForTheModelListWithTheStoredKey)
{
    const auto outcome = call(bridge::operations::kServerModels, {{"baseUrl", provider_.base()}});
    EXPECT_EQ(outcome.value, json({{"status", 200}, {"body", R"({"data":[{"id":"llama3"},{"id":"qwen3"}]})"}}));
    const auto requests = provider_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].head.starts_with("GET /v1/models HTTP/1.1\r\n")) << requests[0].head;
    EXPECT_NE(requests[0].head.find("\r\nAuthorization: Bearer " + std::string(kKey) + "\r\n"), std::string::npos)
        << requests[0].head;
}

} // namespace
