#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace parlevo::platform {

// The only hosts a view's request may reach.
inline constexpr std::array<std::string_view, 2> kProviderHosts = {
    "api.openai.com",
    "generativelanguage.googleapis.com",
};

struct HttpRequest {
    std::string method; // "GET" or "POST"
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string caFile; // empty: the system's CA store
    // A larger answer fails instead of exhausting memory.
    std::size_t maxResponseBytes = std::size_t{64} << 20;
    // The whole exchange, connection included. Hosted providers answer within
    // seconds; two minutes still lets a slow local model write a few thousand
    // characters without streaming.
    std::chrono::milliseconds deadline = std::chrono::seconds(120);
    // Once the answer has begun, this long without a byte means the server
    // stopped sending.
    std::chrono::milliseconds stallLimit = std::chrono::seconds(30);
};

struct HttpResponse {
    int status = 0;
    std::string body;
};

// Why no answer arrived, in the HTTP client's own words.
struct HttpFailure {
    std::string message;
};

using HttpResult = std::variant<HttpResponse, HttpFailure>;

// Sends exactly this request over https, verifying the peer, following no
// redirect. Blocks until the answer: call it on a worker.
HttpResult sendHttpRequest(const HttpRequest& request);

struct UrlRefusal {
    std::string message;
};

// Decides whether a view may send to `url`: https, one of kProviderHosts, the
// default port, no user information. Answers the URL as the client will send it
// (parsed once, by the same parser that sends), or why it is refused. The
// message never repeats the URL, whose query may carry a key.
std::variant<std::string, UrlRefusal> checkProviderUrl(std::string_view url);

// Why a caller's header may not be sent (a name that is no HTTP token, a value
// with a line break or NUL, a header the client frames itself), or nothing.
std::optional<std::string> requestHeaderProblem(const std::string& name, const std::string& value);

// Moves an allowed URL onto another origin (scheme, host and port of
// `baseUrl`), keeping its path and query. Nothing when either does not parse.
std::optional<std::string> rebaseUrl(std::string_view url, std::string_view baseUrl);

} // namespace parlevo::platform
