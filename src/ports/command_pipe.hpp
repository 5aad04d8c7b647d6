#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// A rewrite asked from the command line (`parlevo --run ACTION`): the same
// request a window sends, answered as text on standard output.
namespace parlevo::ports {

// How a command-line rewrite ends, as its exit status.
enum class PipeStatus : int {
    done = 0,
    badUsage = 2,
    notSetUp = 3,       // no key, no server or no model set up
    providerFailed = 4, // the provider refused or failed
    cutOff = 5,         // the answer stopped before it was complete
};

struct PipeFailure {
    PipeStatus status = PipeStatus::providerFailed;
    // The sentence a window would show.
    std::string message;
    bool operator==(const PipeFailure&) const = default;
};

// One rewrite: an action (by its label as shown, in any case, or its id) or a
// one-off instruction, and the text.
struct PipeOrder {
    std::string action;
    std::string instruction;
    std::string text;
    // The answer is written as it arrives.
    bool stream = false;
    bool operator==(const PipeOrder&) const = default;
};

// Where the answer goes, on the main thread: `write` with each piece as it
// comes (all of it at once unless streamed), then `done` once.
struct PipeOutput {
    std::function<void(std::string_view piece)> write;
    std::function<void(std::optional<PipeFailure>)> done;
};

// What the running instance does for commands run from a terminal.
struct CommandHandlers {
    std::function<void(PipeOrder, PipeOutput)> rewrite;
    // The actions, as --list-actions prints them.
    std::function<std::string()> actionList;
};

// A command's way to the running instance, so one process owns the files.
class RunningInstance {
public:
    virtual ~RunningInstance() = default;
    // Runs `order` in the instance, writing the answer through `write` as it
    // comes; blocks until it ends. None when no instance runs: the command
    // then runs the rewrite itself. Else the failure, or none for success.
    virtual std::optional<std::optional<PipeFailure>> rewrite(const PipeOrder& order,
        const std::function<void(std::string_view)>& write) = 0;
    // The instance's action list; none when no instance runs.
    virtual std::optional<std::string> actionList() = 0;
};

std::unique_ptr<RunningInstance> findRunningInstance();

class HostConfig;
class HttpClient;
class Keyring;
class RecordFiles;
class TaskRunner;

// What a command needs of the system when it runs the rewrite itself: no
// display, no window, no clipboard.
class CommandPlatform {
public:
    virtual ~CommandPlatform() = default;
    virtual TaskRunner& tasks() = 0;
    virtual Keyring& keyring() = 0;
    virtual HttpClient& http() = 0;
    virtual HostConfig& config() = 0;
    // Where the settings and the usage ledger are kept, as the windows keep them.
    virtual RecordFiles& settingsFolder() = 0;
    virtual RecordFiles& usageFolder() = 0;
    // Runs the event loop until `finished` answers true.
    virtual void runUntil(const std::function<bool()>& finished) = 0;
};

std::unique_ptr<CommandPlatform> makeCommandPlatform();

} // namespace parlevo::ports
