#pragma once

#include <optional>
#include <span>
#include <string>

#include "bridge/result.hpp"
#include "ports/command_pipe.hpp"
#include "ports/instance.hpp"

namespace parlevo {

// What the command line asks for.
struct Invocation {
    // run: start Parlevo or hand `request` to the one that runs; rewrite:
    // `order` from a terminal, its text from `text` or standard input.
    enum class Kind { run, help, version, rewrite, listActions };
    Kind kind = Kind::run;
    ports::InstanceRequest request;
    ports::PipeOrder order;
    std::optional<std::string> text;
};

// The arguments after the program's name; the failure is the line to print.
Result<Invocation> parseCommandLine(std::span<const char* const> arguments);

std::string usageText();
std::string versionText();

} // namespace parlevo
