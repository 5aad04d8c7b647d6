#pragma once

#include <string>

#include "ports/http_client.hpp"

namespace parlevo::net {

// libcurl with the system's CA store (or the request's own CA file), TLS 1.2
// or newer, https only, no redirects.
class CurlHttpClient final : public ports::HttpClient {
public:
    Result<ports::HttpResponse> send(const ports::HttpRequest& request) override;
};

// Whether a caller's header may be sent: not when its name is no HTTP token,
// its value holds a line break or NUL, or the client frames it itself.
Result<void> checkRequestHeader(const std::string& name, const std::string& value);

} // namespace parlevo::net
