#pragma once

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "ipc/reply.hpp"

namespace parlevo::commands {

struct Failure {
    std::string message;
};

// What a command answers: a JSON value, or the message of its failure.
using Answer = std::variant<nlohmann::json, Failure>;

inline void deliver(ipc::Reply& reply, Answer answer)
{
    if (auto* failure = std::get_if<Failure>(&answer))
        reply.fail(std::move(failure->message));
    else
        reply.succeed(std::move(std::get<nlohmann::json>(answer)));
}

} // namespace parlevo::commands
