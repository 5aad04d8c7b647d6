#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/registry.hpp"

namespace parlevo::services {

// The views that asked the host for its state, for events every one of them
// must hear: each view asks before it shows any of that state, and is
// forgotten once its page is gone. Main thread only.
class OpenViews {
public:
    void remember(const bridge::Caller& caller);
    void emit(const nlohmann::json& event);

private:
    std::vector<std::weak_ptr<bridge::EventSink>> views_;
};

} // namespace parlevo::services
