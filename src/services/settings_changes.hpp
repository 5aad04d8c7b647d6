#pragma once

#include <nlohmann/json.hpp>

#include "bridge/result.hpp"
#include "services/settings_record.hpp"

namespace parlevo::services {

// The settings as the views receive them: every member present, the other
// providers' models included, the plain-text key of earlier versions never.
nlohmann::json settingsJson(const SettingsRecord& record);

// `record` with a view's changes: each member given replaces the record's;
// `modelName` is the model of the provider in force once `provider` is
// applied, and is kept for that provider. A member of the wrong type or value,
// one that is not a setting, or "models", refuses the whole change.
Result<SettingsRecord> withChanges(const SettingsRecord& record, const nlohmann::json& changes);

} // namespace parlevo::services
