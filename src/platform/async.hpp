#pragma once

#include <functional>

namespace parlevo::platform {

// Runs `work` on the shared worker pool; nothing waits for it or cancels it.
void spawnDetached(std::function<void()> work);

// Runs `work` on the main loop's thread (soon, never inline).
void runOnMainThread(std::function<void()> work);

} // namespace parlevo::platform
