#include "services/app_events.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bridge/operation_table.hpp"
#include "bridge/protocol.hpp"

namespace parlevo::services {
namespace {

using nlohmann::json;

constexpr std::array kAppEvents = {protocol::kOpenSettingsEvent};

struct Listener {
    std::string event;
    std::string windowLabel;
    std::weak_ptr<bridge::EventSink> view;
};

class AppEvents {
public:
    void listen(const std::string& event, const bridge::Caller& caller)
    {
        const auto sameView = [&](const Listener& listener) {
            return listener.event == event && !listener.view.owner_before(caller.events)
                && !caller.events.owner_before(listener.view);
        };
        if (std::ranges::none_of(listeners_, sameView))
            listeners_.push_back({event, caller.windowLabel, caller.events});
        if (pending_.erase(event))
            send(event);
    }

    void send(std::string_view event)
    {
        bool delivered = false;
        // A listener may open or close windows while handling it: walk a copy.
        const auto listeners = listeners_;
        for (const auto& listener : listeners) {
            if (listener.event != event)
                continue;
            if (auto view = listener.view.lock()) {
                view->emit({{"type", event}, {"payload", nullptr}});
                delivered = true;
            }
        }
        if (!delivered)
            pending_.insert(std::string(event));
    }

    void forget(const std::string& windowLabel)
    {
        std::erase_if(listeners_, [&](const Listener& listener) { return listener.windowLabel == windowLabel; });
    }

private:
    std::vector<Listener> listeners_;
    std::set<std::string, std::less<>> pending_;
};

} // namespace

AppEventSend addAppEventOperations(bridge::Registry& registry, WindowRegistry& windows)
{
    auto events = std::make_shared<AppEvents>();
    windows.onClosed([weak = std::weak_ptr(events)](const std::string& label) {
        if (auto alive = weak.lock())
            alive->forget(label);
    });
    registry.addOperation(std::string(bridge::operations::kAppListen), [events](const bridge::Caller& caller, const json& args, bridge::ReplyPtr reply) {
        const auto* event = bridge::stringArg(args, "event");
        if (!event)
            return reply->fail(bridge::argumentError("event", "a string"));
        if (std::ranges::find(kAppEvents, *event) == kAppEvents.end())
            return reply->fail("There is no application event \"" + *event + "\"");
        // Answered first, so the view hears that it listens before the event held for it.
        reply->succeed(nullptr);
        events->listen(*event, caller);
    });
    return [weak = std::weak_ptr(events)](std::string_view event) {
        if (auto alive = weak.lock())
            alive->send(event);
    };
}

} // namespace parlevo::services
