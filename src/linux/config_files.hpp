#pragma once

#include <string>

#include "ports/host_config.hpp"
#include "ports/record_files.hpp"

namespace parlevo::linux_glib {

// One file per name in the application's configuration directory, written
// whole and private (0600). Only a small regular file is read: a link, FIFO,
// device or a file over 4 KB counts as absent, with a line on stderr.
// As RecordFiles, the same folder's larger records: read up to the caller's
// bound, written durably, set aside by renaming.
class ConfigFiles final : public ports::HostConfig, public ports::RecordFiles {
public:
    explicit ConfigFiles(std::string directory);
    std::optional<std::string> read(std::string_view name) override;
    Result<void> write(std::string_view name, std::string_view text) override;

    Reading readRecord(std::string_view name, std::size_t maxBytes) override;
    Result<void> writeRecord(std::string_view name, std::string_view text) override;
    Result<void> renameRecord(std::string_view name, std::string_view newName) override;
    Result<void> removeRecord(std::string_view name) override;
    std::string whereIs(std::string_view name) const override;
    // An advisory lock on a file of its own beside the record, which stays.
    Result<std::unique_ptr<Lock>> lockRecord(std::string_view name) override;

private:
    Result<void> writeFile(std::string_view name, std::string_view text, int flags);

    std::string directory_;
};

} // namespace parlevo::linux_glib
