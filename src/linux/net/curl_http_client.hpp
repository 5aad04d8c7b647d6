#pragma once

#include <optional>
#include <string>

#include "ports/http_client.hpp"

namespace parlevo::linux_net {

// libcurl with the system's CA store (or the request's own CA file), TLS 1.2
// or newer, https only, no redirects.
class CurlHttpClient final : public ports::HttpClient {
public:
    Result<ports::HttpResponse> send(const ports::HttpRequest& request) override;
};

// Why a caller's header may not be sent (a name that is no HTTP token, a value
// with a line break or NUL, a header the client frames itself), or nothing.
std::optional<std::string> requestHeaderProblem(const std::string& name, const std::string& value);

} // namespace parlevo::linux_net
