#include "services/ledger_record.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <tuple>

#include "services/record_json.hpp"

namespace parlevo::services {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using namespace record_json;

UsageEntry readEntry(const json& item, IgnoredMembers& ignored)
{
    const auto read = [&](const char* name) {
        const auto value = finiteNumber(member(item, name));
        if (!value)
            ignored.add(std::string("history[].") + name);
        return value;
    };
    const auto text = [&](const char* name) {
        const auto* value = member(item, name);
        if (value != nullptr && value->is_string())
            return value->get<std::string>();
        ignored.add(std::string("history[].") + name);
        return std::string();
    };
    UsageEntry entry;
    entry.promptTokens = read("promptTokens").value_or(0);
    entry.completionTokens = read("completionTokens").value_or(0);
    entry.totalTokens = read("totalTokens").value_or(entry.promptTokens + entry.completionTokens);
    // Null is an unpriced request; anything else that is not a number, a cost of nothing.
    const auto* cost = member(item, "cost");
    if (cost == nullptr || !cost->is_null())
        entry.cost = read("cost").value_or(0);
    entry.timestamp = read("timestamp").value_or(0);
    entry.provider = text("provider");
    entry.model = text("model");
    return entry;
}

std::optional<DayUsage> readDay(const json& item, IgnoredMembers& ignored)
{
    if (!item.is_object()) {
        ignored.add("days[]");
        return std::nullopt;
    }
    const auto text = [&](const char* name) -> std::optional<std::string> {
        const auto* value = member(item, name);
        if (value != nullptr && value->is_string())
            return value->get<std::string>();
        return std::nullopt;
    };
    auto day = text("day");
    auto provider = text("provider");
    auto model = text("model");
    if (!day || day->size() != 10 || !provider || !model) {
        ignored.add("days[]");
        return std::nullopt;
    }
    const auto read = [&](const char* name) {
        const auto value = finiteNumber(member(item, name));
        if (!value || *value < 0)
            ignored.add(std::string("days[].") + name);
        return value && *value >= 0 ? *value : 0;
    };
    DayUsage usage{std::move(*day), std::move(*provider), std::move(*model)};
    usage.requests = read("requests");
    usage.promptTokens = read("promptTokens");
    usage.completionTokens = read("completionTokens");
    usage.totalTokens = read("totalTokens");
    usage.cost = read("cost");
    usage.unpriced = read("unpriced");
    return usage;
}

auto dayKey(const DayUsage& usage)
{
    return std::tie(usage.day, usage.provider, usage.model);
}

} // namespace

std::optional<std::string> localTimeText(double timestamp, const char* format)
{
    const auto seconds = static_cast<std::time_t>(std::floor(timestamp / 1000));
    std::tm local{};
    if (!std::isfinite(timestamp) || localtime_r(&seconds, &local) == nullptr)
        return std::nullopt;
    char text[64];
    const auto length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

std::string localDay(double timestamp)
{
    return localTimeText(timestamp, "%Y-%m-%d").value_or("1970-01-01");
}

void countDay(std::vector<DayUsage>& days, const UsageEntry& entry)
{
    DayUsage key{localDay(entry.timestamp), entry.provider, entry.model};
    auto at = std::lower_bound(days.begin(), days.end(), key,
        [](const DayUsage& held, const DayUsage& wanted) { return dayKey(held) < dayKey(wanted); });
    if (at == days.end() || dayKey(*at) != dayKey(key))
        at = days.insert(at, std::move(key));
    at->requests += 1;
    at->promptTokens += entry.promptTokens;
    at->completionTokens += entry.completionTokens;
    at->totalTokens += entry.totalTokens;
    at->cost += entry.cost.value_or(0);
    if (!entry.cost)
        at->unpriced += 1;
}

ordered_json daysJson(const std::vector<DayUsage>& days)
{
    ordered_json out = ordered_json::array();
    for (const auto& usage : days) {
        out.push_back({
            {"day", usage.day},
            {"provider", usage.provider},
            {"model", usage.model},
            {"requests", number(usage.requests)},
            {"promptTokens", number(usage.promptTokens)},
            {"completionTokens", number(usage.completionTokens)},
            {"totalTokens", number(usage.totalTokens)},
            {"cost", number(usage.cost)},
            {"unpriced", number(usage.unpriced)},
        });
    }
    return out;
}

Result<ReadLedger> readLedger(std::string_view text)
{
    auto parsed = parseObject(std::string(text), "the stored token stats");
    if (!parsed)
        return std::move(parsed).error();
    const json& stored = *parsed;
    IgnoredMembers ignored;
    LedgerRecord record;
    const auto* history = member(stored, "history");
    if (history != nullptr && history->is_array()) {
        for (const auto& item : *history) {
            if (item.is_object())
                record.history.push_back(readEntry(item, ignored));
            else
                ignored.add("history[]");
        }
        if (record.history.size() > kHistoryLimit) {
            ignored.add("history");
            record.history.resize(kHistoryLimit);
        }
    } else {
        ignored.add("history");
    }

    const auto total = [&](const char* name, auto sum) {
        if (const auto value = finiteNumber(member(stored, name)))
            return *value;
        ignored.add(name);
        double summed = 0;
        for (const auto& entry : record.history)
            summed += sum(entry);
        return summed;
    };
    record.totalCost = total("totalCost", [](const UsageEntry& entry) { return entry.cost.value_or(0); });
    record.totalTokens = total("totalTokens", [](const UsageEntry& entry) { return entry.totalTokens; });
    const auto held = static_cast<double>(record.history.size());
    const auto count = finiteNumber(member(stored, "requestCount"));
    if (!count || *count < held)
        ignored.add("requestCount");
    record.requestCount = count && *count >= held ? *count : held;
    // Ledgers written before some requests went unpriced have no count: none of theirs is.
    const auto unpricedHeld = static_cast<double>(
        std::count_if(record.history.begin(), record.history.end(), [](const UsageEntry& entry) { return !entry.cost; }));
    const auto unpriced = finiteNumber(member(stored, "unpricedCount"));
    if (!unpriced || *unpriced < unpricedHeld || *unpriced > record.requestCount) {
        if (member(stored, "unpricedCount") != nullptr || unpricedHeld > 0)
            ignored.add("unpricedCount");
        record.unpricedCount = unpricedHeld;
    } else {
        record.unpricedCount = *unpriced;
    }

    // Ledgers written before the days were kept start them from their history.
    const auto* days = member(stored, "days");
    if (days != nullptr && days->is_array()) {
        for (const auto& item : *days) {
            if (auto usage = readDay(item, ignored)) {
                const auto at = std::lower_bound(record.days.begin(), record.days.end(), *usage,
                    [](const DayUsage& held, const DayUsage& wanted) { return dayKey(held) < dayKey(wanted); });
                if (at != record.days.end() && dayKey(*at) == dayKey(*usage))
                    ignored.add("days[]");
                else
                    record.days.insert(at, std::move(*usage));
            }
        }
    } else {
        if (days != nullptr)
            ignored.add("days");
        for (const auto& entry : record.history)
            countDay(record.days, entry);
    }
    return ReadLedger{std::move(record), ignored.take()};
}

Result<std::string> ledgerText(const LedgerRecord& record)
{
    ordered_json history = ordered_json::array();
    for (const auto& entry : record.history) {
        history.push_back({
            {"promptTokens", number(entry.promptTokens)},
            {"completionTokens", number(entry.completionTokens)},
            {"totalTokens", number(entry.totalTokens)},
            {"cost", entry.cost ? number(*entry.cost) : ordered_json(nullptr)},
            {"timestamp", number(entry.timestamp)},
            {"provider", entry.provider},
            {"model", entry.model},
        });
    }
    ordered_json stored;
    stored["totalCost"] = number(record.totalCost);
    stored["totalTokens"] = number(record.totalTokens);
    stored["requestCount"] = number(record.requestCount);
    stored["history"] = std::move(history);
    stored["unpricedCount"] = number(record.unpricedCount);
    stored["days"] = daysJson(record.days);
    return compact(stored);
}

} // namespace parlevo::services
