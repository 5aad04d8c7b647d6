#include "services/usage_ledger.hpp"

#include <algorithm>
#include <cmath>

#include "services/record_json.hpp"

namespace parlevo::services {
namespace {

using nlohmann::json;
using record_json::number;

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0;
}

} // namespace

std::optional<UsageEntry> usageEntry(std::string_view provider, std::string_view model, double promptTokens,
    double completionTokens, const UsagePrice& price, double timestamp)
{
    UsageEntry entry;
    entry.promptTokens = finiteOrZero(promptTokens);
    entry.completionTokens = finiteOrZero(completionTokens);
    entry.totalTokens = entry.promptTokens + entry.completionTokens;
    if (std::holds_alternative<TablePrice>(price)) {
        entry.cost = tableCost(provider, model, entry.promptTokens, entry.completionTokens);
        if (!entry.cost)
            return std::nullopt;
    } else if (const auto* given = std::get_if<ModelPrice>(&price)) {
        entry.cost = costAt(*given, entry.promptTokens, entry.completionTokens);
    }
    entry.timestamp = timestamp;
    entry.provider = std::string(provider);
    entry.model = std::string(model);
    return entry;
}

LedgerRecord withEntry(LedgerRecord ledger, UsageEntry entry)
{
    ledger.totalCost += entry.cost.value_or(0);
    ledger.totalTokens += entry.totalTokens;
    ledger.requestCount += 1;
    if (!entry.cost)
        ledger.unpricedCount += 1;
    countDay(ledger.days, entry);
    auto& history = ledger.history;
    const auto at = std::find_if(history.begin(), history.end(),
        [&](const UsageEntry& held) { return held.timestamp <= entry.timestamp; });
    history.insert(at, std::move(entry));
    if (history.size() > kHistoryLimit)
        history.resize(kHistoryLimit);
    return ledger;
}

LedgerRecord withNewEntries(LedgerRecord ledger, const std::vector<UsageEntry>& entries)
{
    for (const auto& entry : entries)
        if (std::find(ledger.history.begin(), ledger.history.end(), entry) == ledger.history.end())
            ledger = withEntry(std::move(ledger), entry);
    return ledger;
}

json usageEntryJson(const UsageEntry& entry)
{
    return {
        {"promptTokens", number(entry.promptTokens)},
        {"completionTokens", number(entry.completionTokens)},
        {"totalTokens", number(entry.totalTokens)},
        {"cost", entry.cost ? json(number(*entry.cost)) : json(nullptr)},
        {"timestamp", number(entry.timestamp)},
        {"provider", entry.provider},
        {"model", entry.model},
    };
}

json ledgerJson(const LedgerRecord& ledger)
{
    json history = json::array();
    for (const auto& entry : ledger.history)
        history.push_back(usageEntryJson(entry));
    return {
        {"totalCost", number(ledger.totalCost)},
        {"totalTokens", number(ledger.totalTokens)},
        {"requestCount", number(ledger.requestCount)},
        {"history", std::move(history)},
        {"unpricedCount", number(ledger.unpricedCount)},
        {"days", json(daysJson(ledger.days))},
    };
}

} // namespace parlevo::services
