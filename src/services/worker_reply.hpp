#pragma once

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "bridge/registry.hpp"
#include "ports/task_runner.hpp"

namespace parlevo::services {

// Runs `work` on a worker and answers `reply` with its result from there:
// for commands that wait on other applications.
inline void answerFromWorker(ports::TaskRunner& tasks, bridge::ReplyPtr reply, std::function<Result<nlohmann::json>()> work)
{
    tasks.spawn([work = std::move(work), reply = std::shared_ptr<bridge::Reply>(std::move(reply))] {
        bridge::answer(*reply, work());
    });
}

} // namespace parlevo::services
