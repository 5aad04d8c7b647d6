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

// The base address of an OpenAI-compatible server as it is kept and compared:
// https, or http on this machine only (localhost, 127.0.0.0/8, ::1); no user
// information, query or fragment, no control or invisible characters; the host
// as it is looked up (lower case, punycode; no label mixing scripts), the path
// in ASCII without encoded dots, slashes or backslashes, no trailing slash. Or
// why such a server may not be used.
Result<std::string> checkServerBase(std::string_view url);

// The host part of an absolute URL as the parser reads it; nothing when it does not parse.
std::optional<std::string> hostOf(std::string_view url);

// Where a checked request goes.
struct CheckedUrl {
    std::string url; // as the client will send it
    bool toApprovedServer = false;
    bool plainHttp = false; // only ever true for the approved server on this machine
};

// Decides whether a view may send to `url`: a provider URL as checkProviderUrl
// allows it, or any address under `approvedBase` (a checkServerBase result),
// the base the user approved in the host's own dialog, whose path holds no
// encoded dot, slash or backslash that the server could resolve above the base.
Result<CheckedUrl> checkRequestUrl(std::string_view url, const std::optional<std::string>& approvedBase);

// Moves an allowed URL onto another origin (scheme, host and port of
// `baseUrl`), keeping its path and query. Nothing when either does not parse.
std::optional<std::string> rebaseUrl(std::string_view url, std::string_view baseUrl);

} // namespace parlevo::services
