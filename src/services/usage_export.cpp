#include "services/usage_export.hpp"

#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "bridge/operation_table.hpp"

namespace parlevo::services {
namespace {

using nlohmann::json;

std::string field(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The shortest text that reads back as the same number.
std::string numberText(double value)
{
    if (!std::isfinite(value))
        return "0";
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : "0";
}

// Written beside the chosen path and renamed over it: a file the user picked is never left half written.
Result<void> writeWhole(const std::filesystem::path& path, const std::string& text)
{
    auto partial = path;
    partial += ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            return fail("The usage could not be written to " + path.string());
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) {
        std::filesystem::remove(partial, error);
        return fail("The usage could not be written to " + path.string());
    }
    return {};
}

std::string suggestedName(double now)
{
    return "parlevo-usage-" + localTimeText(now, "%Y-%m-%d").value_or("") + ".csv";
}

} // namespace

std::string usageCsv(const LedgerRecord& ledger)
{
    std::string csv = "date,provider,model,prompt_tokens,completion_tokens,total_tokens,cost\r\n";
    for (auto entry = ledger.history.rbegin(); entry != ledger.history.rend(); ++entry) {
        csv += localTimeText(entry->timestamp, "%Y-%m-%d %H:%M:%S").value_or("") + "," + field(entry->provider) + "," + field(entry->model) + ","
            + numberText(entry->promptTokens) + "," + numberText(entry->completionTokens) + ","
            + numberText(entry->totalTokens) + "," + (entry->cost ? numberText(*entry->cost) : "") + "\r\n";
    }
    return csv;
}

void addUsageExport(bridge::Registry& registry, std::function<LedgerRecord()> ledger, ports::FileChooser* chooser)
{
    registry.addOperation(std::string(bridge::operations::kLedgerExport),
        [ledger = std::move(ledger), chooser](const bridge::Caller&, const json&, bridge::ReplyPtr reply) {
            if (!chooser)
                return reply->fail("Saving a file is not available on this desktop");
            std::shared_ptr<bridge::Reply> answer(std::move(reply));
            chooser->chooseSavePath({"Export usage", suggestedName(static_cast<double>(std::time(nullptr)) * 1000)},
                [ledger, answer](std::optional<std::string> path) {
                    if (!path)
                        return answer->succeed({{"saved", nullptr}});
                    if (auto written = writeWhole(*path, usageCsv(ledger())); !written)
                        return answer->fail(written.error().message);
                    answer->succeed({{"saved", *path}});
                });
        });
}

} // namespace parlevo::services
