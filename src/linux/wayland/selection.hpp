#pragma once

#include "ports/selection_source.hpp"

namespace parlevo::wayland {

class ActivityWatcher;

// PRIMARY read through the data-control protocol on a connection of the
// calling thread's own, once `watcher` (when there is one) agrees it belongs to
// the active application.
class DataControlSelection final : public ports::SelectionSource {
public:
    explicit DataControlSelection(const ActivityWatcher* watcher)
        : watcher_(watcher)
    {
    }
    Result<std::string, ports::SelectionMiss> read() override;

private:
    const ActivityWatcher* watcher_;
};

} // namespace parlevo::wayland
