#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/result.hpp"

namespace parlevo::bridge {

// Larger messages are refused before parsing; a several-megabyte text with its
// JSON escaping stays far below this.
inline constexpr std::size_t kMaxMessageBytes = 64u * 1024u * 1024u;
inline constexpr const char* kTooLargeMessage = "Request is larger than the 64 MiB limit";

// No view sends arguments nested more than a few levels; deeper text is refused
// before parsing, so nothing later can recurse through it.
inline constexpr int kMaxNesting = 64;

// One message from a view: {"name":"…","args":{…}}; other members are ignored.
struct Request {
    std::string name;
    nlohmann::json args = nlohmann::json::object();
};

// The request, or why the text is not one.
Result<Request> decodeRequest(std::string_view text);

} // namespace parlevo::bridge
