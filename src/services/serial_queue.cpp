#include "services/serial_queue.hpp"

namespace parlevo::services {

SerialQueue::SerialQueue(ports::TaskRunner& tasks)
    : tasks_(tasks)
{
}

void SerialQueue::post(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (draining_)
            return;
        draining_ = true;
    }
    tasks_.spawn([self = shared_from_this()] { self->drain(); });
}

void SerialQueue::waitUntilIdle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !draining_; });
}

void SerialQueue::drain()
{
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) {
                draining_ = false;
                idle_.notify_all();
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job();
        } catch (...) {
            // A job's reply, dropped unanswered, fails on its own.
        }
    }
}

} // namespace parlevo::services
