#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/result.hpp"

namespace parlevo::ports {

inline constexpr const char* kCancelledMessage = "The request was cancelled";

// Set from any thread to end an exchange; it ends within about a second, with
// kCancelledMessage.
using CancelFlag = std::shared_ptr<const std::atomic<bool>>;

struct HttpRequest {
    std::string method; // "GET" or "POST"
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string caFile; // empty: the system's CA store
    bool plainHttp = false; // https only, unless the caller's policy allowed http (a server on this machine)
    // A larger answer fails instead of exhausting memory.
    std::size_t maxResponseBytes = std::size_t{64} << 20;
    // The whole exchange, connection included. Hosted providers answer within
    // seconds; two minutes still lets a slow local model write a few thousand
    // characters without streaming.
    std::chrono::milliseconds deadline = std::chrono::seconds(120);
    // Once the answer has begun, this long without a byte means the server
    // stopped sending.
    std::chrono::milliseconds stallLimit = std::chrono::seconds(30);
    CancelFlag cancelled; // null: runs to its end
    // Given each piece of the body as it arrives, on the sending thread, while
    // the answer's status is 2xx; the response still carries the whole body.
    // Pieces may split a character.
    std::function<void(std::string_view)> onBodyPiece;
};

struct HttpResponse {
    int status = 0;
    std::string body;
};

// Sends exactly the request it is given, verifying the peer, following no
// redirect; the failure is why no answer arrived. Blocks: call it on a worker.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual Result<HttpResponse> send(const HttpRequest& request) = 0;
};

} // namespace parlevo::ports
