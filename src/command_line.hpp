#pragma once

#include <span>
#include <string>

#include "bridge/result.hpp"
#include "ports/instance.hpp"

namespace parlevo {

// What the command line asks for.
struct Invocation {
    enum class Kind { run, help, version };
    Kind kind = Kind::run;
    ports::InstanceRequest request;
};

// The arguments after the program's name; the failure is the line to print.
Result<Invocation> parseCommandLine(std::span<const char* const> arguments);

std::string usageText();
std::string versionText();

} // namespace parlevo
