#pragma once

#include <optional>
#include <string>

#include "bridge/registry.hpp"
#include "ports/consent.hpp"
#include "ports/host_config.hpp"

namespace parlevo::services {

// The one OpenAI-compatible server the user allowed in the host's own dialog;
// the views may send to it besides the provider hosts. Kept by the host, since
// a page alone must never widen where requests go.
class ApprovedServer {
public:
    explicit ApprovedServer(ports::HostConfig& config);
    const std::optional<std::string>& baseUrl() const { return baseUrl_; }
    // `baseUrl` must be a checkServerBase result.
    Result<void> approve(const std::string& baseUrl);

private:
    ports::HostConfig& config_;
    std::optional<std::string> baseUrl_;
};

// endpoint.get: the approved base or null. endpoint.approve {baseUrl}: asks the
// user unless it is already the approved one; answers the base as kept.
void addServerApprovalOperations(bridge::Registry& registry, ApprovedServer& server, ports::Consent& consent);

} // namespace parlevo::services
