#pragma once

#include <string>

#include "ports/host_config.hpp"

namespace parlevo::linux_glib {

// One file per name in the application's configuration directory, written
// whole and private (0600). Only a small regular file is read: a link, FIFO,
// device or a file over 4 KB counts as absent, with a line on stderr.
class ConfigFiles final : public ports::HostConfig {
public:
    explicit ConfigFiles(std::string directory);
    std::optional<std::string> read(std::string_view name) override;
    Result<void> write(std::string_view name, std::string_view text) override;

private:
    std::string directory_;
};

} // namespace parlevo::linux_glib
