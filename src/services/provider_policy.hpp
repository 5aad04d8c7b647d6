#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/result.hpp"

namespace parlevo::services {

// The only hosts a view's request may reach.
inline constexpr std::array<std::string_view, 2> kProviderHosts = {
    "api.openai.com",
    "generativelanguage.googleapis.com",
};

// Decides whether a view may send to `url`: https, one of kProviderHosts, the
// default port, no user information. Answers the URL as the client will send it
// (parsed once, by the parser of the client that sends it), or why it is
// refused. The message never repeats the URL, whose query may carry a key.
Result<std::string> checkProviderUrl(std::string_view url);

// Moves an allowed URL onto another origin (scheme, host and port of
// `baseUrl`), keeping its path and query. Nothing when either does not parse.
std::optional<std::string> rebaseUrl(std::string_view url, std::string_view baseUrl);

} // namespace parlevo::services
