#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/result.hpp"

namespace parlevo::services {

// The usage ledger as the pages store it (app/features/usage/ledger.ts): the
// same members and the same reading of a damaged or older ledger.

struct UsageEntry {
    double promptTokens = 0;
    double completionTokens = 0;
    double totalTokens = 0;
    // US dollars; none when nobody gave a price for the server that served it.
    std::optional<double> cost;
    // Epoch milliseconds.
    double timestamp = 0;
    std::string provider;
    std::string model;
    bool operator==(const UsageEntry&) const = default;
};

// One calendar day's requests (local time) to one model: the ledger keeps
// these for every day with a request, so usage reaches back past the history.
struct DayUsage {
    std::string day; // "YYYY-MM-DD"
    std::string provider;
    std::string model;
    double requests = 0;
    double promptTokens = 0;
    double completionTokens = 0;
    double totalTokens = 0;
    // The sum over the priced requests only.
    double cost = 0;
    double unpriced = 0;
    bool operator==(const DayUsage&) const = default;
};

struct LedgerRecord {
    // The sum over the priced requests only.
    double totalCost = 0;
    double totalTokens = 0;
    double requestCount = 0;
    // Newest first, at most kHistoryLimit.
    std::vector<UsageEntry> history;
    // How many of the counted requests have no cost.
    double unpricedCount = 0;
    // By day, then provider, then model.
    std::vector<DayUsage> days;
    bool operator==(const LedgerRecord&) const = default;
};

// `timestamp` (epoch milliseconds) in local time, in strftime's `format`; none when it is no time.
std::optional<std::string> localTimeText(double timestamp, const char* format);
// The local calendar day of an entry stamped `timestamp` (epoch milliseconds).
std::string localDay(double timestamp);
// `days` with `entry` counted on its day.
void countDay(std::vector<DayUsage>& days, const UsageEntry& entry);
// As stored, and as the views receive them.
nlohmann::ordered_json daysJson(const std::vector<DayUsage>& days);

inline constexpr std::size_t kHistoryLimit = 100;

struct ReadLedger {
    LedgerRecord record;
    // Members read as what the rest of the ledger implies, by name ("history[].cost").
    std::vector<std::string> ignored;
};

// The ledger in `text`, or why it is no ledger at all (not JSON, not an object).
Result<ReadLedger> readLedger(std::string_view text);

// The stored form: compact JSON, members in their fixed order.
Result<std::string> ledgerText(const LedgerRecord& record);

} // namespace parlevo::services
