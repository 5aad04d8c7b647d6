#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/ledger_record.hpp"
#include "services/usage_price.hpp"

namespace parlevo::services {

// The price a request is counted at.
// The price table's for its model; a model the table lacks is not counted.
struct TablePrice {};
// Counted with its cost unknown.
struct NoPrice {};
using UsagePrice = std::variant<TablePrice, ModelPrice, NoPrice>;

// The ledger's entry for a request at `timestamp` (epoch milliseconds), or
// none when it is not counted. Token counts that are no finite number are 0.
std::optional<UsageEntry> usageEntry(std::string_view provider, std::string_view model, double promptTokens,
    double completionTokens, const UsagePrice& price, double timestamp);

// The ledger with `entry` counted: in the totals, and in the history at its
// place by time (newest first), which keeps its newest kHistoryLimit entries.
LedgerRecord withEntry(LedgerRecord ledger, UsageEntry entry);

// The ledger with the entries it does not already hold counted: for a ledger
// that comes from elsewhere while requests were counted here.
LedgerRecord withNewEntries(LedgerRecord ledger, const std::vector<UsageEntry>& entries);

// As the views receive them: the members of the stored form.
nlohmann::json usageEntryJson(const UsageEntry& entry);
nlohmann::json ledgerJson(const LedgerRecord& ledger);

} // namespace parlevo::services
