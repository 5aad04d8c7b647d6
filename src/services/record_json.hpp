#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/result.hpp"

// What the host's stored records share in reading and writing JSON as the
// pages' JSON.parse and JSON.stringify do.
namespace parlevo::services::record_json {

// The names of the members read as something other than what they held, once each.
class IgnoredMembers {
public:
    void add(const std::string& name)
    {
        if (std::find(names_.begin(), names_.end(), name) == names_.end())
            names_.push_back(name);
    }
    std::vector<std::string> take() { return std::move(names_); }

private:
    std::vector<std::string> names_;
};

// The member, or nothing when the object lacks it: JSON's nearest to undefined.
inline const nlohmann::json* member(const nlohmann::json& object, const char* name)
{
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// Missing or null: what the pages' `value ?? fallback` takes the fallback for.
inline bool isNullish(const nlohmann::json* value)
{
    return value == nullptr || value->is_null();
}

inline std::optional<double> finiteNumber(const nlohmann::json* value)
{
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    const auto number = value->get<double>();
    return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

// A whole number as JSON.stringify writes it ("3", not "3.0").
inline nlohmann::ordered_json number(double value)
{
    constexpr double kExactIntegers = 9007199254740992.0; // 2^53
    if (std::trunc(value) == value && std::fabs(value) < kExactIntegers)
        return static_cast<std::int64_t>(value);
    return value;
}

// Compact text, or why not: a string that is not UTF-8.
inline Result<std::string> compact(const nlohmann::ordered_json& value)
{
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return fail("the record holds text that is not UTF-8");
    }
}

// The object in `text`, or why the text is no record: it is not JSON, or JSON
// of another kind, said as the pages say it.
inline Result<nlohmann::json> parseObject(const std::string& text, const std::string& what)
{
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        return fail(what + " are not JSON");
    if (parsed.is_object())
        return parsed;
    const char* kind = parsed.is_null() ? "null"
        : parsed.is_array()             ? "an array"
        : parsed.is_string()            ? "a string"
        : parsed.is_boolean()           ? "a boolean"
                                        : "a number";
    return fail(what + " are " + kind);
}

} // namespace parlevo::services::record_json
