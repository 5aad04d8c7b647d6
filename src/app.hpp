#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "bridge/result.hpp"
#include <string>

#include "context/context.hpp"
#include <span>
#include <vector>

#include "ports/application.hpp"
#include "ports/instance.hpp"

namespace parlevo {

inline constexpr std::size_t kContextThreadStackBytes = 8u * 1024u * 1024u;
inline constexpr int kStartupFailureStatus = 101;
inline constexpr int kUsageStatus = 2; // an option it does not know

// Runs `body` on a new named thread with the given stack size and waits for it.
// Fails with the system's error text when the thread cannot be created.
using ThreadRunner = std::function<Result<void>(const char* name, std::size_t stackBytes, const std::function<void()>& body)>;

Result<void> runOnNamedThread(const char* name, std::size_t stackBytes, const std::function<void()>& body);

// The parts of start-up that tests replace to reach each failure through run().
struct StartupHooks {
    std::function<context::ApplicationContext()> produceContext = context::produceContext;
    ThreadRunner runThread = runOnNamedThread;
    std::function<std::unique_ptr<ports::ApplicationBuilder>()> makeBuilder = ports::makeApplicationBuilder;
    std::function<std::unique_ptr<ports::InstanceGate>()> makeInstanceGate = ports::makeInstanceGate;
};

// The name of every operation the host registers when composed on `desktop`.
std::vector<std::string> composedOperationNames(ports::Desktop& desktop);

// Never returns: the process ends with the event loop's status, 0 when a
// running instance took the start's request (or after --help, --version), 2
// for an option it does not know, or 101 when start-up fails. `arguments`
// come after the program's name.
[[noreturn]] void run(std::span<const char* const> arguments = {}, const StartupHooks& hooks = {});

} // namespace parlevo
