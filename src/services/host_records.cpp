#include "services/host_records.hpp"

#include <chrono>
#include <ctime>
#include <utility>
#include <variant>

namespace parlevo::services {
namespace {

// "20261216T094753Z": sorts by time, and holds no character a file name may not.
std::string timeStamp()
{
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

template <typename Read>
RecordFile::Check checkWith(Read read)
{
    return [read](const std::string& text) -> std::optional<std::string> {
        auto result = read(text);
        if (result)
            return std::nullopt;
        return std::move(result).error().message;
    };
}

} // namespace

RecordFile::RecordFile(ports::RecordFiles& files, std::string name, std::string what, Check check)
    : files_(files)
    , name_(std::move(name))
    , what_(std::move(what))
    , check_(std::move(check))
{
}

RecordFile::Found RecordFile::load()
{
    checked_ = true;
    auto reading = files_.readRecord(name_, kMaxRecordBytes);
    if (std::holds_alternative<ports::RecordFiles::Absent>(reading)) {
        blocked_ = false;
        return {};
    }
    std::string why;
    if (auto* text = std::get_if<std::string>(&reading)) {
        auto whyNot = check_(*text);
        if (!whyNot) {
            blocked_ = false;
            return {std::move(*text), std::nullopt};
        }
        why = std::move(*whyNot);
    } else {
        why = std::get<ports::RecordFiles::Unusable>(reading).why;
    }

    const auto said = "Parlevo could not read its " + what_ + " in " + where() + " (" + why + ")";
    // Two unreadable files within a second each keep their own name.
    const auto stem = name_ + ".unreadable-" + timeStamp();
    std::string failure;
    for (int attempt = 1; attempt <= 10; ++attempt) {
        const auto aside = attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
        const auto renamed = files_.renameRecord(name_, aside);
        if (renamed) {
            blocked_ = false;
            return {std::nullopt, said + ". It was kept as " + files_.whereIs(aside) + ", and the defaults are in use."};
        }
        failure = renamed.error().message;
        // Only a name already taken is worth another try.
        if (std::holds_alternative<ports::RecordFiles::Absent>(files_.readRecord(aside, 0)))
            break;
    }
    blocked_ = true;
    return {std::nullopt, said + ", nor set it aside (" + failure + "). The defaults are in use, and the file is left as it is: "
            + "changes are not saved until it is moved or removed."};
}

Failure RecordFile::tooLarge() const
{
    return fail("Parlevo could not save its " + what_ + ": the record is larger than "
        + std::to_string(kMaxRecordBytes / (1024 * 1024)) + " MB.");
}

Result<void> RecordFile::save(std::string_view text)
{
    if (!checked_)
        (void)load();
    if (blocked_)
        return fail("Parlevo does not write over " + where() + ", which it could not read.");
    if (text.size() > kMaxRecordBytes)
        return tooLarge();
    if (auto written = files_.writeRecord(name_, text); !written)
        return fail("Parlevo could not save its " + what_ + " in " + where() + ": " + written.error().message);
    return {};
}

bool RecordFile::exists()
{
    return !std::holds_alternative<ports::RecordFiles::Absent>(files_.readRecord(name_, 0));
}

Result<RecordFile::Created> RecordFile::create(std::string_view text, const std::function<bool(const std::string&)>& matches)
{
    if (exists())
        return Created::nameTaken;
    if (text.size() > kMaxRecordBytes)
        return tooLarge();
    const auto staging = name_ + ".importing";
    if (auto written = files_.writeRecord(staging, text); !written)
        return fail("Parlevo could not save its " + what_ + " in " + where() + ": " + written.error().message);
    auto back = files_.readRecord(staging, kMaxRecordBytes);
    const auto* backText = std::get_if<std::string>(&back);
    if (backText == nullptr || !matches(*backText)) {
        (void)files_.removeRecord(staging);
        return fail("Parlevo wrote its " + what_ + " to " + files_.whereIs(staging) + " but read back something else; nothing was moved.");
    }
    if (auto placed = files_.renameRecord(staging, name_); !placed) {
        (void)files_.removeRecord(staging);
        if (exists())
            return Created::nameTaken;
        return fail("Parlevo could not save its " + what_ + ": " + placed.error().message);
    }
    checked_ = true;
    blocked_ = false;
    return Created::created;
}

SettingsFile::SettingsFile(ports::RecordFiles& configFolder)
    : file_(configFolder, std::string(kName), "settings", checkWith(readSettings))
{
}

LoadedSettings SettingsFile::load()
{
    auto found = file_.load();
    if (!found.text)
        return {defaultSettings(), {}, std::move(found.problem)};
    auto read = readSettings(*found.text);
    return {std::move(read->record), std::move(read->ignored), std::nullopt};
}

Result<void> SettingsFile::save(const SettingsRecord& record)
{
    auto text = settingsText(record);
    if (!text)
        return fail("Parlevo could not save its settings: " + text.error().message);
    return file_.save(*text);
}

LedgerFile::LedgerFile(ports::RecordFiles& dataFolder)
    : file_(dataFolder, std::string(kName), "usage ledger", checkWith(readLedger))
{
}

LoadedLedger LedgerFile::load()
{
    auto found = file_.load();
    if (!found.text)
        return {{}, {}, std::move(found.problem)};
    auto read = readLedger(*found.text);
    return {std::move(read->record), std::move(read->ignored), std::nullopt};
}

Result<void> LedgerFile::save(const LedgerRecord& record)
{
    auto text = ledgerText(record);
    if (!text)
        return fail("Parlevo could not save its usage ledger: " + text.error().message);
    return file_.save(*text);
}

namespace {

// One record's move: `read` and `text` are the record's reading and writing.
template <typename Host, typename Read, typename Text>
RecordImport importOne(Host& host, const std::optional<std::string>& page, Read read, Text text, const std::string& what)
{
    const auto kept = RecordImport{ImportOutcome::hostRecordKept,
        "Parlevo already keeps its " + what + " in " + host.file().where() + "; the pages' copy is left in place."};
    if (!page)
        return {ImportOutcome::nothingToImport, "The pages held no " + what + " to move."};
    if (host.file().exists())
        return kept;
    auto given = read(*page);
    if (!given)
        return {ImportOutcome::pageRecordUnreadable, "The pages' copy of the " + what + " could not be read: " + given.error().message + "."};
    auto written = text(given->record);
    if (!written)
        return {ImportOutcome::failed, "Parlevo could not save its " + what + ": " + written.error().message};
    const auto created = host.file().create(*written, [&](const std::string& back) {
        auto reread = read(back);
        return reread && reread->record == given->record;
    });
    if (!created)
        return {ImportOutcome::failed, created.error().message};
    if (*created == RecordFile::Created::nameTaken)
        return kept;
    return {ImportOutcome::imported, "The pages' " + what + " moved to " + host.file().where() + "."};
}

} // namespace

PageImport importPageRecords(SettingsFile& settings, LedgerFile& ledger, const std::optional<std::string>& pageSettings,
    const std::optional<std::string>& pageLedger)
{
    return {
        importOne(settings, pageSettings, readSettings, settingsText, "settings"),
        importOne(ledger, pageLedger, readLedger, ledgerText, "usage ledger"),
    };
}

} // namespace parlevo::services
