#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/result.hpp"

namespace parlevo::ports {

// Small texts the host keeps for itself across runs, out of the pages' reach
// (a page can rewrite its own storage).
class HostConfig {
public:
    virtual ~HostConfig() = default;
    // None when nothing is kept under `name` or it cannot be read.
    virtual std::optional<std::string> read(std::string_view name) = 0;
    // All or nothing: a crash midway leaves the earlier text.
    virtual Result<void> write(std::string_view name, std::string_view text) = 0;
};

} // namespace parlevo::ports
