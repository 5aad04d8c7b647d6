#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/result.hpp"

namespace parlevo::ports {

// Whole records the host keeps in the files of one folder (the settings, the
// usage ledger): each file is read whole and replaced whole.
class RecordFiles {
public:
    // Nothing stands under the name.
    struct Absent {
        bool operator==(const Absent&) const = default;
    };
    // Something stands under the name that is not a file this folder's owner
    // can read: a link, a FIFO, a file over the bound, a file it may not open.
    struct Unusable {
        std::string why;
        bool operator==(const Unusable&) const = default;
    };
    using Reading = std::variant<Absent, std::string, Unusable>;

    virtual ~RecordFiles() = default;
    // The whole text; a file of more than `maxBytes` is Unusable.
    virtual Reading readRecord(std::string_view name, std::size_t maxBytes) = 0;
    // All or nothing and durable: a crash leaves the earlier text or the new,
    // private to the user, in a folder only they may enter.
    virtual Result<void> writeRecord(std::string_view name, std::string_view text) = 0;
    // Renames `name` to `newName`, never replacing what stands under `newName`.
    virtual Result<void> renameRecord(std::string_view name, std::string_view newName) = 0;
    // Removes `name`; nothing standing under it is no failure.
    virtual Result<void> removeRecord(std::string_view name) = 0;
    // Where `name` is, for messages.
    virtual std::string whereIs(std::string_view name) const = 0;

    // Held while a record is read, changed and written back: another process
    // doing the same to it (a command run from a terminal) waits its turn.
    class Lock {
    public:
        virtual ~Lock() = default;
    };
    // Waits for the lock on `name`. Files only this process sees need none.
    virtual Result<std::unique_ptr<Lock>> lockRecord(std::string_view /*name*/)
    {
        return std::unique_ptr<Lock>();
    }
};

} // namespace parlevo::ports
