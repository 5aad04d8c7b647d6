#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "ports/task_runner.hpp"

namespace parlevo::services {

// Runs jobs on workers one at a time, in the order they were posted, so a
// store followed by a removal (or an older record's write followed by a newer
// one) can never land the other way round.
class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
public:
    explicit SerialQueue(ports::TaskRunner& tasks);

    // From any thread.
    void post(std::function<void()> job);
    // Blocks until every job posted so far has run: for the end of the
    // process, so the last record written is not cut off by the exit.
    void waitUntilIdle();

private:
    void drain();

    ports::TaskRunner& tasks_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    bool draining_ = false;
};

} // namespace parlevo::services
