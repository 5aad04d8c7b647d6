#pragma once

#include <cstddef>
#include <functional>
#include <memory>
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

// Never returns: the process ends with the event loop's status, 0 when a
// running instance took the start's request (or after --help, --version), 2
// for an option it does not know, or 101 when start-up fails. `arguments`
// come after the program's name.
[[noreturn]] void run(std::span<const char* const> arguments = {}, const StartupHooks& hooks = {});

// --- the host composed for tests ---
namespace services {
class WindowRegistry;
}

// The host's services brought up on `desktop` as runApplication brings them
// up, without the event loop and its windows: a test calls the operations
// through dispatcher() as the pages do, and opens windows through windows().
class ComposedHost {
public:
    explicit ComposedHost(ports::Desktop& desktop);
    ~ComposedHost();
    ComposedHost(const ComposedHost&) = delete;
    ComposedHost& operator=(const ComposedHost&) = delete;

    const bridge::Registry& registry() const;
    // Checks each call against the table of operations, as the pages' calls are.
    const bridge::Dispatcher& dispatcher() const;
    services::WindowRegistry& windows();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// The name of every operation the host registers when composed on `desktop`.
std::vector<std::string> composedOperationNames(ports::Desktop& desktop);
// --- end of the host composed for tests ---

} // namespace parlevo
