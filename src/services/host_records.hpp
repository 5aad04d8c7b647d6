#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/result.hpp"
#include "ports/record_files.hpp"
#include "services/ledger_record.hpp"
#include "services/settings_record.hpp"

namespace parlevo::services {

// A hundred ledger entries with long model names, or five long custom
// prompts, fit many times over; anything larger was not written by Parlevo.
inline constexpr std::size_t kMaxRecordBytes = 1024 * 1024;

// One record file, read whole and replaced whole. A file that holds no record
// is renamed aside as "<name>.unreadable-<time>" and said so once, never
// written over; if it cannot be renamed, it stays and nothing is written.
class RecordFile {
public:
    // Why a text is no record of this kind, or nothing when it is one.
    using Check = std::function<std::optional<std::string>(const std::string&)>;

    RecordFile(ports::RecordFiles& files, std::string name, std::string what, Check check);

    struct Found {
        // None when there is no record (none yet, or it was unreadable).
        std::optional<std::string> text;
        // What the user should hear about an unreadable file, once.
        std::optional<std::string> problem;
    };
    Found load();
    Result<void> save(std::string_view text);
    // Something stands under the name, readable or not.
    bool exists();
    enum class Created { created, nameTaken };
    // Writes `text` beside the name and gives it the name only when `matches`
    // holds for what is read back and nothing has taken the name meanwhile:
    // the name never holds a record that was not checked.
    Result<Created> create(std::string_view text, const std::function<bool(const std::string&)>& matches);
    std::string where() const { return files_.whereIs(name_); }

private:
    Failure tooLarge() const;

    ports::RecordFiles& files_;
    std::string name_;
    // "settings", "usage ledger": completes "Parlevo could not read its …".
    std::string what_;
    Check check_;
    bool checked_ = false;
    // An unreadable file that could not be renamed: written over by nothing.
    bool blocked_ = false;
};

struct LoadedSettings {
    SettingsRecord record;
    // Members read as their defaults (the pages log the same names).
    std::vector<std::string> ignored;
    // Said once when the file could not be read.
    std::optional<std::string> problem;
};

// The settings in settings.json of Parlevo's config folder.
class SettingsFile {
public:
    static constexpr std::string_view kName = "settings.json";
    explicit SettingsFile(ports::RecordFiles& configFolder);
    LoadedSettings load();
    Result<void> save(const SettingsRecord& record);
    RecordFile& file() { return file_; }

private:
    RecordFile file_;
};

struct LoadedLedger {
    LedgerRecord record;
    std::vector<std::string> ignored;
    std::optional<std::string> problem;
};

// The usage ledger in usage.json of Parlevo's data folder.
class LedgerFile {
public:
    static constexpr std::string_view kName = "usage.json";
    explicit LedgerFile(ports::RecordFiles& dataFolder);
    LoadedLedger load();
    Result<void> save(const LedgerRecord& record);
    RecordFile& file() { return file_; }

private:
    RecordFile file_;
};

enum class ImportOutcome {
    // The host's file holds what the page held: the page's record may go.
    imported,
    // The page held no such record.
    nothingToImport,
    // The host already keeps this record; its file was left as it was.
    hostRecordKept,
    // The page's record is not JSON or not a record; nothing was written.
    pageRecordUnreadable,
    // Writing or reading back failed, or what was read back differs.
    failed,
};

struct RecordImport {
    ImportOutcome outcome;
    // A sentence for the user or the log.
    std::string message;
    bool pageRecordMayBeCleared() const { return outcome == ImportOutcome::imported; }
};

struct PageImport {
    RecordImport settings;
    RecordImport ledger;
};

// Moves the pages' records (their stored JSON text, none when the page holds
// none) into the host's files, once: each is written, read back and compared
// with what it was given, as the pages read it, before the answer allows the
// page to clear its own. A host file that exists is never written over.
PageImport importPageRecords(SettingsFile& settings, LedgerFile& ledger, const std::optional<std::string>& pageSettings,
    const std::optional<std::string>& pageLedger);

} // namespace parlevo::services
