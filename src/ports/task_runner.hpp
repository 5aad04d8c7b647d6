#pragma once

#include <functional>

namespace parlevo::ports {

// Runs work off the main thread and brings answers back to it.
class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    // On a worker of the shared pool; nothing waits for it or cancels it.
    virtual void spawn(std::function<void()> work) = 0;
    // On the main loop's thread, soon, never inline.
    virtual void onMainThread(std::function<void()> work) = 0;
};

} // namespace parlevo::ports
