#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace parlevo::bridge {

bool isValidUtf8(std::string_view bytes);

// Bytes from the platform (selections, HTTP bodies, keyring secrets) pass through
// here before they become JSON, so an invalid sequence is an error, not a crash.
std::optional<nlohmann::json> utf8String(std::string bytes);

// Compact JSON text, or nothing when a string inside is not valid UTF-8.
std::optional<std::string> dumpJson(const nlohmann::json& value);

} // namespace parlevo::bridge
