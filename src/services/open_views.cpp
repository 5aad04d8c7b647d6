#include "services/open_views.hpp"

#include <algorithm>

namespace parlevo::services {
namespace {

bool sameView(const std::weak_ptr<bridge::EventSink>& a, const std::weak_ptr<bridge::EventSink>& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

} // namespace

void OpenViews::remember(const bridge::Caller& caller)
{
    std::erase_if(views_, [](const auto& view) { return view.expired(); });
    if (caller.events.expired())
        return;
    if (std::ranges::none_of(views_, [&](const auto& view) { return sameView(view, caller.events); }))
        views_.push_back(caller.events);
}

void OpenViews::emit(const nlohmann::json& event)
{
    // A view may open or close windows while it handles the event: walk a copy.
    const auto views = views_;
    for (const auto& view : views)
        if (auto sink = view.lock())
            sink->emit(event);
}

} // namespace parlevo::services
