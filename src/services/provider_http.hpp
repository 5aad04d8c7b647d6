#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "bridge/registry.hpp"
#include "ports/http_client.hpp"
#include "ports/task_runner.hpp"
#include "services/approved_server.hpp"

namespace parlevo::services {

// What a streamed request shows the window that sent it: the 2xx body's text
// (whole UTF-8, within the bounds of any answer) is read as it arrives, and
// what the reading gives goes to that view, in order, at most one event a
// frame, each carrying all that was shown so far.
struct StreamShow {
    std::weak_ptr<bridge::EventSink> view;
    // The event that carries `text` to the view.
    std::function<nlohmann::json(std::string text)> event;
    // On the sending thread, for each new piece of the body's text: what it
    // adds to the shown text (perhaps nothing), or the failure that ends the
    // transfer and answers the request.
    std::function<Result<std::string>(std::string_view text)> read;
};

// One request an operation sends for a window.
struct ProviderSend {
    ports::HttpRequest request;
    // The caller's name for it, by which its window may end it early; none: it runs to its end.
    std::optional<std::string> id;
    std::optional<StreamShow> stream;
    // Called once, on the cancelling thread, when the window ends the request.
    std::function<void()> onCancel;
};

// The one way out to the providers and the approved server, for every
// operation that sends there: a request is refused before any connection
// unless it goes to a provider host or under the server the user approved; it
// is sent from a worker; a window may end its own requests by their ids; a
// streamed one goes to the view as it arrives, and one that grows past what
// an answer can be is ended with a failure that says so.
class ProviderExchange : public std::enable_shared_from_this<ProviderExchange> {
public:
    // Given on a worker, once the request's id is free again: the answer, its body UTF-8 text.
    using Done = std::function<void(Result<ports::HttpResponse>)>;

    static std::shared_ptr<ProviderExchange> create(
        ports::HttpClient& client, ports::TaskRunner& tasks, const ApprovedServer& server);

    // Sends the request, or says at once why not: refused by the address
    // policy, or the window still runs a request with that id.
    Result<void> send(const std::string& window, ProviderSend send, Done done);

    // Ends the window's running request with that id within about a second;
    // whether one still ran.
    bool cancel(const std::string& window, const std::string& id);

private:
    using Key = std::pair<std::string, std::string>; // window label, the caller's id
    struct Running {
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::function<void()> onCancel;
    };

    ProviderExchange(ports::HttpClient& client, ports::TaskRunner& tasks, const ApprovedServer& server);
    Result<ports::HttpRequest> routed(ports::HttpRequest request) const;

    ports::HttpClient& client_;
    ports::TaskRunner& tasks_;
    const ApprovedServer& server_;
    std::mutex mutex_;
    std::map<Key, Running> running_;
};

// What a request id is.
inline constexpr const char* kRequestIdExpected = "a string of 1 to 200 characters";
inline constexpr std::size_t kMaxRequestIdLength = 200;

// The request's id under `name`: a string of 1 to kMaxRequestIdLength characters; absent when not given.
Result<std::optional<std::string>> requestIdArgument(const nlohmann::json& args, const char* name);

} // namespace parlevo::services
