#pragma once

#include <string>

#include "ports/host_config.hpp"

namespace parlevo::linux_glib {

// One file per name in the application's configuration directory.
class ConfigFiles final : public ports::HostConfig {
public:
    explicit ConfigFiles(std::string directory);
    std::optional<std::string> read(std::string_view name) override;
    Result<void> write(std::string_view name, std::string_view text) override;

private:
    std::string directory_;
};

} // namespace parlevo::linux_glib
