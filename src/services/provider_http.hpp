#pragma once

#include "bridge/registry.hpp"
#include "ports/http_client.hpp"
#include "ports/task_runner.hpp"
#include "services/approved_server.hpp"

namespace parlevo::services {

// http.request: the views' requests to the providers, refused before any
// connection unless they go to a provider host or under the server the user
// approved; sent from a worker. A request sent with an "id" may be ended early
// with http.cancel by the same window.
void addProviderHttpOperations(
    bridge::Registry& registry, ports::HttpClient& client, ports::TaskRunner& tasks, const ApprovedServer& server);

} // namespace parlevo::services
