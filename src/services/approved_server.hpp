#pragma once

#include <optional>
#include <string>

#include "bridge/registry.hpp"
#include "ports/consent.hpp"
#include "ports/host_config.hpp"
#include "ports/http_client.hpp"

namespace parlevo::services {

// The one OpenAI-compatible server the user allowed in the host's own dialog;
// the views may send to it besides the provider hosts. Kept by the host, since
// a page alone must never widen where requests go.
//
// A newly allowed server is only on trial until a view confirms it answered
// its model list: until then the kept one stays in force, on disk and for
// requests, so a wrong address, a crash or a quit in between loses nothing.
class ApprovedServer {
public:
    explicit ApprovedServer(ports::HostConfig& config);
    // The kept server: any request under it may go.
    const std::optional<std::string>& baseUrl() const { return baseUrl_; }
    // The server allowed but not yet confirmed: only its model list may be asked for.
    const std::optional<std::string>& onTrial() const { return onTrial_; }
    // The base `request` may go under: the trial server for its model list, else the kept one.
    const std::optional<std::string>& baseFor(const ports::HttpRequest& request) const;

    // `baseUrl` must be a checkServerBase result.
    void allowOnTrial(const std::string& baseUrl);
    // Keeps `baseUrl` (a checkServerBase result) in place of the kept one.
    Result<void> approve(const std::string& baseUrl);

private:
    ports::HostConfig& config_;
    std::optional<std::string> baseUrl_;
    std::optional<std::string> onTrial_;
};

// endpoint.get: the kept base or null. endpoint.approve {baseUrl}: asks the
// user unless it is already the kept or trial one, then puts it on trial;
// answers the base as checked. endpoint.confirm {baseUrl}: keeps the trial (or
// kept) server once its model list answered; answers the base as kept.
void addServerApprovalOperations(bridge::Registry& registry, ApprovedServer& server, ports::Consent& consent);

} // namespace parlevo::services
