#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/registry.hpp"
#include "ports/command_pipe.hpp"
#include "ports/task_runner.hpp"
#include "services/actions.hpp"
#include "services/settings_record.hpp"

// A rewrite asked from the command line, run where the host's state is.
namespace parlevo::services {

using ports::PipeFailure;
using ports::PipeOrder;
using ports::PipeOutput;
using ports::PipeStatus;

inline constexpr std::string_view kEmptyTextMessage = "There is no text to rewrite: the input is empty.";

// Nothing but white space: no text to rewrite.
bool isBlankText(std::string_view text);

// The status a window's failure sentence stands for.
PipeStatus pipeStatusOf(std::string_view message);

// The actions as --list-actions prints them: "label<TAB>id" lines.
std::string actionListText(const std::vector<ActionListing>& actions);

// Sends `order` through the enhance operation in `registry`, as a window
// does, so it is recorded in the ledger like any request. `settings` are
// the settings in force.
void runPipeOrder(const bridge::Registry& registry, ports::TaskRunner& tasks, const SettingsRecord& settings,
    const PipeOrder& order, PipeOutput output);

} // namespace parlevo::services
