#pragma once

#include <functional>
#include <string>

#include "bridge/registry.hpp"
#include "ports/file_chooser.hpp"
#include "services/ledger_record.hpp"

namespace parlevo::services {

// Every request the ledger holds, oldest first, one row each: the local date
// and time, provider, model, prompt/completion/total tokens, and the cost
// (empty when unpriced).
std::string usageCsv(const LedgerRecord& ledger);

// ledger.export: the CSV of the ledger as it is when the user has picked the
// file in the desktop's dialog; answers {saved: path}, or {saved: null} when
// the user cancelled. Without a chooser it fails with a sentence.
void addUsageExport(bridge::Registry& registry, std::function<LedgerRecord()> ledger, ports::FileChooser* chooser);

} // namespace parlevo::services
