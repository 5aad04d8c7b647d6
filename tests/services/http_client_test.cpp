// The HTTPS client against a local TLS server whose CA is made for the run.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "net/curl_http_client.hpp"
#include "support.hpp"

namespace {

using nlohmann::json;
using parlevo::ports::HttpRequest;
using parlevo::ports::HttpResponse;
using HttpResult = parlevo::Result<HttpResponse>;

HttpResult sendHttpRequest(const HttpRequest& request)
{
    return parlevo::net::CurlHttpClient().send(request);
}
using namespace parlevo::test;

// A listening socket that nobody serves: shows whether anything connected.
class Listener {
public:
    Listener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 8) != 0
            || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(address.sin_port);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener() { close(fd_); }
    int port() const { return port_; }
    bool anyoneConnected() const
    {
        const int client = accept(fd_, nullptr, nullptr);
        if (client < 0)
            return false;
        close(client);
        return true;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback port with nothing listening on it.
int closedPort()
{
    Listener listener;
    return listener.port();
}

// The end-to-end switch, set for one test and cleared after it.
class TestSwitch {
public:
    TestSwitch(const std::string& base, const std::string& caFile)
    {
        setenv("PARLEVO_E2E_PROVIDER", base.c_str(), 1);
        setenv("PARLEVO_E2E_CA", caFile.c_str(), 1);
    }
    TestSwitch(const TestSwitch&) = delete;
    TestSwitch& operator=(const TestSwitch&) = delete;
    ~TestSwitch()
    {
        unsetenv("PARLEVO_E2E_PROVIDER");
        unsetenv("PARLEVO_E2E_CA");
    }
};

std::string largeText(size_t bytes)
{
    // ASCII, two-, three- and four-byte sequences, a NUL and line breaks.
    std::string pattern = "Grüße, 世界! 🎉 \"quoted\"\n\ttab\\";
    pattern.push_back('\0');
    std::string text;
    text.reserve(bytes + pattern.size());
    while (text.size() < bytes)
        text += pattern;
    return text;
}

class LocalTlsServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = std::make_unique<TempDir>();
        const auto file = [](const char* name) { return dir_->path() + "/" + name; };
        caFile_ = file("ca.pem");
        std::ofstream(file("server.ext")) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                             "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n";
        const std::string openssl = PARLEVO_OPENSSL;
        const std::vector<std::vector<std::string>> steps = {
            {openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", file("ca.key"), "-out", caFile_, "-days", "2", "-subj", "/CN=Parlevo Test CA"},
            {openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                file("server.key"), "-out", file("server.csr"), "-subj", "/CN=127.0.0.1"},
            {openssl, "x509", "-req", "-in", file("server.csr"), "-CA", caFile_, "-CAkey", file("ca.key"),
                "-CAcreateserial", "-out", file("server.pem"), "-days", "2", "-extfile", file("server.ext")},
        };
        for (const auto& step : steps)
            ASSERT_EQ(runProcess(step, {}, true).status, 0) << "openssl " << step[1] << " failed";

        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{PARLEVO_NODE, PARLEVO_TLS_SERVER, file("server.pem"), file("server.key")});
        const auto port = server_->readLine();
        ASSERT_FALSE(port.empty()) << "the TLS server did not start";
        base_ = "https://127.0.0.1:" + port;
    }

    static void TearDownTestSuite()
    {
        server_.reset();
        dir_.reset();
    }

    static HttpRequest request(std::string method, const std::string& path, std::string body = {},
        std::vector<std::pair<std::string, std::string>> headers = {})
    {
        HttpRequest request;
        request.method = std::move(method);
        request.url = base_ + path;
        request.headers = std::move(headers);
        request.body = std::move(body);
        request.caFile = caFile_;
        return request;
    }

    static HttpResponse response(HttpResult result)
    {
        if (result)
            return std::move(result).value();
        ADD_FAILURE() << "no answer: " << result.error().message;
        return {};
    }

    static std::string failure(const HttpResult& result)
    {
        if (result) {
            ADD_FAILURE() << "answered with status " << result->status;
            return {};
        }
        EXPECT_FALSE(result.error().message.empty());
        return result.error().message;
    }

    inline static std::unique_ptr<TempDir> dir_;
    inline static std::unique_ptr<ChildProcess> server_;
    inline static std::string base_;
    inline static std::string caFile_;
};

std::vector<std::pair<std::string, std::string>> headerPairs(const json& rawHeaders)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i + 1 < rawHeaders.size(); i += 2)
        pairs.emplace_back(rawHeaders[i].get<std::string>(), rawHeaders[i + 1].get<std::string>());
    return pairs;
}

bool hasHeaderNamed(const json& rawHeaders, std::string_view name)
{
    const auto sameLetter = [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); };
    for (const auto& [key, value] : headerPairs(rawHeaders))
        if (std::equal(key.begin(), key.end(), name.begin(), name.end(), sameLetter))
            return true;
    return false;
}

TEST_F(LocalTlsServer, AServerThatNeverAnswersOrStopsHalfwayEndsTheRequest)
{
    // Without bounds either request would hold its worker, and the window's buttons, forever.
    auto hanging = request("POST", "/hang", "{}");
    hanging.deadline = std::chrono::seconds(2);
    EXPECT_EQ(failure(sendHttpRequest(hanging)), "The server did not answer within 2 seconds");

    auto stalling = request("POST", "/stall", "{}");
    stalling.stallLimit = std::chrono::seconds(2);
    EXPECT_EQ(failure(sendHttpRequest(stalling)), "The server stopped sending its answer for 2 seconds");
}

TEST_F(LocalTlsServer, SendsMethodHeadersAndBodyUnchanged)
{
    const std::string body =
        R"({"model":"gpt-5-nano","messages":[{"role":"user","content":"  Grüße\n\nline 🎉  "}]})";
    const auto answer = response(sendHttpRequest(request("POST", "/inspect?status=201", body,
        {{"Content-Type", "application/json"}, {"Authorization", "Bearer sk-test 123"}, {"X-Empty", ""}})));
    EXPECT_EQ(answer.status, 201);
    const auto seen = json::parse(answer.body);
    EXPECT_EQ(seen["method"], "POST");
    EXPECT_EQ(seen["path"], "/inspect?status=201");
    EXPECT_EQ(seen["body"], body);
    EXPECT_EQ(seen["bytes"], body.size());
    const auto headers = headerPairs(seen["headers"]);
    for (const auto& sent : std::vector<std::pair<std::string, std::string>>{
             {"Content-Type", "application/json"}, {"Authorization", "Bearer sk-test 123"}, {"X-Empty", ""}})
        EXPECT_NE(std::ranges::find(headers, sent), headers.end()) << sent.first << " did not arrive as sent";
    EXPECT_FALSE(hasHeaderNamed(seen["headers"], "Expect"));
}

TEST_F(LocalTlsServer, AddsNoHeadersOrBodyOfItsOwn)
{
    const auto post = json::parse(response(sendHttpRequest(request("POST", "/inspect", "x=1"))).body);
    EXPECT_FALSE(hasHeaderNamed(post["headers"], "Content-Type")) << "curl's form content type leaked in";
    EXPECT_EQ(post["body"], "x=1");

    const auto get = json::parse(response(sendHttpRequest(request("GET", "/inspect?q=%2F"))).body);
    EXPECT_EQ(get["method"], "GET");
    EXPECT_EQ(get["path"], "/inspect?q=%2F");
    EXPECT_EQ(get["bytes"], 0);
}

TEST_F(LocalTlsServer, MultiMegabyteBodiesPassUnchangedBothWays)
{
    const auto body = largeText(6u << 20);
    const auto echoed = response(sendHttpRequest(request("POST", "/echo", body, {{"Content-Type", "text/plain"}})));
    EXPECT_EQ(echoed.status, 200);
    ASSERT_EQ(echoed.body.size(), body.size());
    EXPECT_TRUE(echoed.body == body) << "the body changed on the way";

    // Nor does a large body make curl add a 100-continue round trip.
    const auto seen = json::parse(
        response(sendHttpRequest(request("POST", "/inspect", body, {{"Content-Type", "text/plain"}}))).body);
    EXPECT_EQ(seen["bytes"], body.size());
    EXPECT_FALSE(hasHeaderNamed(seen["headers"], "Expect"));
}

TEST_F(LocalTlsServer, HandsOnTheBodyAsItArrivesOnlyForASuccessStatus)
{
    std::vector<std::string> pieces;
    auto streamed = request("POST", "/echo", largeText(1u << 20));
    streamed.onBodyPiece = [&pieces](std::string_view piece) { pieces.emplace_back(piece); };
    const auto echoed = response(sendHttpRequest(streamed));
    EXPECT_GT(pieces.size(), 1u);
    std::string joined;
    for (const auto& piece : pieces)
        joined += piece;
    EXPECT_TRUE(joined == echoed.body && echoed.body == streamed.body) << "the pieces do not make up the body";

    pieces.clear();
    auto refused = request("POST", "/inspect?status=429", "{}");
    refused.onBodyPiece = streamed.onBodyPiece;
    EXPECT_EQ(response(sendHttpRequest(refused)).status, 429);
    EXPECT_TRUE(pieces.empty()) << "an error answer was handed on as it arrived";
}

TEST_F(LocalTlsServer, AnswersARedirectInsteadOfFollowingIt)
{
    const auto answer = response(sendHttpRequest(request("GET", "/redirect")));
    EXPECT_EQ(answer.status, 302);
    EXPECT_EQ(answer.body, "moved");
}

TEST_F(LocalTlsServer, TrustsOnlyVerifiedPeersAndSaysWhyNot)
{
    auto systemStore = request("GET", "/inspect");
    systemStore.caFile.clear(); // the test CA is not among the system's, as a self-signed server's is not
    EXPECT_EQ(failure(sendHttpRequest(systemStore)),
        "The server's certificate is not trusted by this computer (it may be self-signed), so nothing was sent. Give "
        "the server a certificate from an authority this computer trusts, or use the http:// address of a server on "
        "this computer.");

    auto wrongName = request("GET", "/inspect");
    wrongName.url = "https://localhost:" + base_.substr(base_.rfind(':') + 1) + "/inspect";
    EXPECT_EQ(failure(sendHttpRequest(wrongName)), // the certificate names 127.0.0.1 only
        "The server's certificate was not accepted, so nothing was sent. Check the address, and the computer's date "
        "and time.");
}

TEST_F(LocalTlsServer, AConnectionThatCannotBeMadeSaysWhatToCheck)
{
    struct Case {
        std::string url;
        std::string message;
    };
    const Case cases[] = {
        {"https://127.0.0.1:" + std::to_string(closedPort()) + "/inspect",
            "The server refused the connection. Check the address and that the server is running."},
        // .invalid never resolves (RFC 2606), with or without a network.
        {"https://parlevo-test.invalid/inspect",
            "The server's name could not be found. Check the address and your internet connection."},
    };
    for (const auto& [url, message] : cases) {
        auto unreachable = request("GET", "/inspect");
        unreachable.url = url;
        EXPECT_EQ(failure(sendHttpRequest(unreachable)), message) << url;
    }
}

TEST_F(LocalTlsServer, AnAnswerBeyondTheLimitFails)
{
    auto capped = request("POST", "/echo", std::string(4096, 'a'));
    capped.maxResponseBytes = 1024;
    EXPECT_EQ(failure(sendHttpRequest(capped)), "The answer is larger than 1024 bytes");
}

TEST(HttpClient, MalformedRequestsFailBeforeConnecting)
{
    Listener listener;
    struct Case {
        std::string method;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::string message;
    };
    const Case cases[] = {
        {"PUT", {}, "", "The request method \"PUT\" is not supported"},
        {"post", {}, "", "The request method \"post\" is not supported"},
        {"GET", {}, "body", "A GET request carries no body"},
        {"POST", {{"X-Injected", "a\r\nHost: evil.example"}}, "",
            "The request header \"X-Injected\" holds a line break or NUL"},
        {"POST", {{"Bad Name", "v"}}, "", "The request header name \"Bad Name\" is not valid"},
        {"POST", {{"", "v"}}, "", "The request header name \"\" is not valid"},
        {"POST", {{"Host", "evil.example"}}, "", "The request header \"Host\" is set by the host"},
        {"POST", {{"content-length", "1"}}, "", "The request header \"content-length\" is set by the host"},
        {"POST", {{"Transfer-Encoding", "chunked"}}, "", "The request header \"Transfer-Encoding\" is set by the host"},
    };
    for (const auto& [method, headers, body, message] : cases) {
        HttpRequest request{.method = method, .url = "https://127.0.0.1:" + std::to_string(listener.port()) + "/",
            .headers = headers, .body = body};
        const auto result = sendHttpRequest(request);
        ASSERT_FALSE(result.has_value()) << message;
        EXPECT_EQ(result.error().message, message);
    }
    EXPECT_FALSE(listener.anyoneConnected());
}

// The same through the exchange every provider request goes through, as the
// end-to-end build routes it.
class Exchange : public LocalTlsServer {
protected:
    ServiceHost host_;

    std::shared_ptr<Answer> send(const std::string& method, const std::string& url, std::string body = {},
        std::vector<std::pair<std::string, std::string>> headers = {}, std::optional<std::string> id = {},
        const std::string& window = "main")
    {
        return sendThrough(*host_.exchange,
            {.request = {.method = method, .url = url, .headers = std::move(headers), .body = std::move(body)},
                .id = std::move(id)},
            window);
    }
};

TEST_F(Exchange, RoutesProviderRequestsToTheTestServerUnchanged)
{
    const TestSwitch toLocal(base_, caFile_);
    const std::string body = R"({"contents":[{"parts":[{"text":"Make polite.\n\n hi "}]}]})";
    const std::string url =
        "https://generativelanguage.googleapis.com/inspect/models/a%2Fb:generateContent?key=k%23&status=429";
    const auto sent = send("POST", url, body, {{"Content-Type", "application/json"}});
    const auto& answer = await(*sent);
    ASSERT_TRUE(answer.value) << answer.error.value_or("");
    EXPECT_EQ((*answer.value)["status"], 429);
    const auto seen = json::parse((*answer.value)["body"].get<std::string>());
    EXPECT_EQ(seen["path"], "/inspect/models/a%2Fb:generateContent?key=k%23&status=429");
    EXPECT_EQ(seen["body"], body);
    const auto headers = headerPairs(seen["headers"]);
    EXPECT_NE(std::ranges::find(headers, std::pair<std::string, std::string>{"Content-Type", "application/json"}),
        headers.end());
}

TEST_F(Exchange, CarriesMultiMegabyteBodiesBothWays)
{
    const TestSwitch toLocal(base_, caFile_);
    const auto body = largeText(5u << 20);
    const auto sent = send("POST", "https://api.openai.com/echo", body);
    const auto& answer = await(*sent);
    ASSERT_TRUE(answer.value) << answer.error.value_or("");
    EXPECT_EQ((*answer.value)["status"], 200);
    EXPECT_TRUE((*answer.value)["body"].get<std::string>() == body) << "the body changed on the way";
}

TEST_F(Exchange, FailsClearlyOnAnAnswerThatIsNotText)
{
    const TestSwitch toLocal(base_, caFile_);
    EXPECT_EQ(await(*send("GET", "https://api.openai.com/invalid-utf8")).error.value_or(""),
        "The answer is not valid UTF-8 text");
}

TEST_F(Exchange, ARefusedConnectionSaysWhatToCheck)
{
    const TestSwitch toNowhere("https://127.0.0.1:" + std::to_string(closedPort()), caFile_);
    EXPECT_EQ(await(*send("POST", "https://api.openai.com/v1/chat/completions", "{}")).error.value_or("(answered)"),
        "The server refused the connection. Check the address and that the server is running.");
}

TEST_F(Exchange, AWindowCancelsItsOwnRunningRequestByItsId)
{
    const TestSwitch toLocal(base_, caFile_);
    const std::string hanging = "https://api.openai.com/hang?to-cancel";
    const auto running = send("POST", hanging, "{}", {}, "r1");
    // Earlier tests' hanging requests print their own lines.
    for (std::string line; line != "hanging ?to-cancel";) {
        line = server_->readLine();
        ASSERT_FALSE(line.empty()) << "the request never reached the server";
    }

    const auto again = send("POST", hanging, "{}", {}, "r1");
    ASSERT_TRUE(answered(*again)) << "not refused at once";
    EXPECT_EQ(again->error.value_or(""), "A request with the id \"r1\" is still running");
    // Another window's id space is its own.
    EXPECT_FALSE(host_.exchange->cancel("floating", "r1"));
    EXPECT_FALSE(answered(*running));

    EXPECT_TRUE(host_.exchange->cancel("main", "r1"));
    EXPECT_EQ(await(*running).error.value_or("(answered)"), "The request was cancelled");

    // Gone once answered: nothing left to cancel, and the id is free again.
    EXPECT_FALSE(host_.exchange->cancel("main", "r1"));
    EXPECT_EQ((*await(*send("POST", "https://api.openai.com/inspect", "{}", {}, "r1")).value)["status"], 200);
}

TEST_F(Exchange, RefusesOtherAddressesBeforeConnectingEvenWithTheTestSwitchOn)
{
    const TestSwitch toLocal(base_, caFile_);
    Listener listener;
    const std::string urls[] = {
        base_ + "/inspect", // the test server itself, addressed directly
        "https://127.0.0.1:" + std::to_string(listener.port()) + "/",
        "http://api.openai.com/v1/chat/completions",
        "https://user@api.openai.com/v1/chat/completions",
        "https://api.openai.com:8443/v1/chat/completions",
        "https://api.openai.com.evil.example/v1/chat/completions",
    };
    for (const auto& url : urls) {
        const auto answer = send("POST", url, "{}");
        ASSERT_TRUE(answered(*answer)) << url << " was not refused at once";
        EXPECT_TRUE(answer->error.value_or("").starts_with("Refused: ")) << url;
    }
    EXPECT_FALSE(listener.anyoneConnected());
}

} // namespace
