#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace parlevo::ports {

// Runs work off the main thread and brings answers back to it.
class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    // On a worker of the shared pool; nothing waits for it or cancels it.
    virtual void spawn(std::function<void()> work) = 0;
    // On the main loop's thread, soon, never inline.
    virtual void onMainThread(std::function<void()> work) = 0;
    // On the main loop's thread once `pause` has passed. A loop with timers of
    // its own should say so; this keeps a worker waiting meanwhile.
    virtual void onMainThreadAfter(std::chrono::milliseconds pause, std::function<void()> work)
    {
        spawn([this, pause, work = std::move(work)]() mutable {
            std::this_thread::sleep_for(pause);
            onMainThread(std::move(work));
        });
    }
};

} // namespace parlevo::ports
