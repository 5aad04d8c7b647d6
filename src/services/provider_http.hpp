#pragma once

#include "bridge/registry.hpp"
#include "ports/http_client.hpp"
#include "ports/task_runner.hpp"
#include "services/approved_server.hpp"

namespace parlevo::services {

// http.request: the views' requests to the providers, refused before any
// connection unless they go to a provider host or under the server the user
// approved; sent from a worker. A request sent with an "id" may be ended early
// with http.cancel by the same window; with "stream": true as well, the body
// also goes to that window as it arrives (protocol::kHttpChunkEvent), for show,
// merged into at most one event a frame, and a stream that grows past what an
// answer can be is ended with a failure that says so. The answer still
// carries the whole body.
void addProviderHttpOperations(
    bridge::Registry& registry, ports::HttpClient& client, ports::TaskRunner& tasks, const ApprovedServer& server);

} // namespace parlevo::services
