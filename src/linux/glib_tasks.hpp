#pragma once

#include <chrono>
#include <functional>

#include "ports/task_runner.hpp"

namespace parlevo::linux_glib {

// Runs `work` on GLib's shared worker pool (GTask); nothing waits for it.
void spawnOnPool(std::function<void()> work);

// Runs `work` on the default main context's thread, soon, never inline.
void runOnMainLoop(std::function<void()> work);

// Runs `work` on the default main context's thread once `pause` has passed.
void runOnMainLoopAfter(std::chrono::milliseconds pause, std::function<void()> work);

class GlibTaskRunner final : public ports::TaskRunner {
public:
    void spawn(std::function<void()> work) override { spawnOnPool(std::move(work)); }
    void onMainThread(std::function<void()> work) override { runOnMainLoop(std::move(work)); }
    void onMainThreadAfter(std::chrono::milliseconds pause, std::function<void()> work) override
    {
        runOnMainLoopAfter(pause, std::move(work));
    }
};

} // namespace parlevo::linux_glib
