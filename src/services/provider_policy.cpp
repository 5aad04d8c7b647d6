#include "services/provider_policy.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "net/curl_library.hpp"
#include "services/host_name.hpp"

namespace parlevo::services {
namespace {

using net::curl;

constexpr const char* kNotAServerUrl = "The server address is not a valid URL, such as http://localhost:11434/v1";

struct UrlDeleter {
    void operator()(CURLU* url) const { curl().url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlStringDeleter {
    void operator()(char* text) const { curl().free(text); }
};

UrlHandle parseUrl(std::string_view text, unsigned int flags = 0)
{
    if (text.find('\0') != std::string_view::npos)
        return nullptr;
    UrlHandle url(curl().url());
    if (!url)
        throw std::bad_alloc();
    // No scheme guessing: "api.openai.com/x" is not an address here.
    if (curl().url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), flags) != CURLUE_OK)
        return nullptr;
    return url;
}

// The part, or nothing when the URL has none.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part)
{
    char* raw = nullptr;
    if (curl().url_get(url, part, &raw, 0) != CURLUE_OK)
        return std::nullopt;
    std::unique_ptr<char, CurlStringDeleter> owned(raw);
    return std::string(raw);
}

std::string lowercase(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string allowedHostList(bool withServer)
{
    std::string list;
    for (std::size_t i = 0; i < kProviderHosts.size(); ++i) {
        if (i > 0)
            list += (i + 1 == kProviderHosts.size() && !withServer) ? " and " : ", ";
        list += kProviderHosts[i];
    }
    if (withServer)
        list += " and the server allowed in the settings";
    return list;
}

bool hasUserInformation(CURLU* url)
{
    return urlPart(url, CURLUPART_USER) || urlPart(url, CURLUPART_PASSWORD) || urlPart(url, CURLUPART_OPTIONS);
}

// Hosts that name this machine whatever the resolver says (curl answers
// "localhost" itself).
bool isLoopbackHost(const std::string& host)
{
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        in6_addr v6{};
        return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
    }
    return false;
}

// The path without its trailing slashes; "" for the root.
std::string trimmedPath(std::string path)
{
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

// Whether a path holds what a server may decode into a dot segment or a
// separator after the policy compared it as written: "%2e%2e" and "..%2f"
// would climb out of the approved base. A backslash is a separator to some.
bool hasHiddenSeparators(std::string_view path)
{
    const auto lower = lowercase(std::string(path));
    return lower.find("%2e") != std::string::npos || lower.find("%2f") != std::string::npos
        || lower.find("%5c") != std::string::npos || lower.find('\\') != std::string::npos;
}

// The path with every byte outside ASCII percent-encoded, so that an address
// shown to the user reads one way only, whatever the scripts in it.
std::string asciiPath(std::string_view path)
{
    static constexpr char kHex[] = "0123456789abcdef"; // as the parser writes escapes
    std::string encoded;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        }
    }
    return encoded;
}

// scheme, host and port, the default port filled in, for comparing origins.
std::optional<std::string> originOf(CURLU* url)
{
    char* raw = nullptr;
    if (curl().url_get(url, CURLUPART_PORT, &raw, CURLU_DEFAULT_PORT) != CURLUE_OK)
        return std::nullopt;
    std::unique_ptr<char, CurlStringDeleter> port(raw);
    const auto scheme = urlPart(url, CURLUPART_SCHEME);
    const auto host = urlPart(url, CURLUPART_HOST);
    if (!scheme || !host)
        return std::nullopt;
    return lowercase(*scheme) + "://" + lowercase(*host) + ":" + port.get();
}

// Whether `url` lies under the approved base: same origin, and its path is
// the base's path or below it (the parser has already resolved dot segments).
bool isUnder(CURLU* url, const std::string& base)
{
    const auto baseUrl = parseUrl(base);
    if (!baseUrl || hasUserInformation(url))
        return false;
    const auto origin = originOf(url);
    if (!origin || origin != originOf(baseUrl.get()))
        return false;
    const auto basePath = trimmedPath(urlPart(baseUrl.get(), CURLUPART_PATH).value_or(""));
    const auto path = urlPart(url, CURLUPART_PATH).value_or("/");
    return path == basePath || path.starts_with(basePath + "/");
}

Result<std::string> checkProviderUrlOr(std::string_view text, bool withServer);

// The base as kept: one pass of the policy.
Result<std::string> serverBaseOf(std::string_view text)
{
    const auto url = parseUrl(text, CURLU_NON_SUPPORT_SCHEME);
    if (!url)
        return fail(kNotAServerUrl);
    const auto scheme = lowercase(urlPart(url.get(), CURLUPART_SCHEME).value_or(""));
    if (scheme != "https" && scheme != "http")
        return fail("The server address must begin with https://");
    if (hasUserInformation(url.get()))
        return fail("The server address may not hold a user name or password; enter the key in its own field");
    if (urlPart(url.get(), CURLUPART_QUERY) || urlPart(url.get(), CURLUPART_FRAGMENT))
        return fail("The server address may not hold a query (?) or fragment (#)");
    auto host = lowercase(urlPart(url.get(), CURLUPART_HOST).value_or(""));
    // An IPv6 address is no name; everything else is kept as it is looked up.
    if (!host.starts_with('[')) {
        auto name = lookupHostName(host);
        if (!name)
            return std::move(name).error();
        host = *std::move(name);
    }
    if (scheme == "http" && !isLoopbackHost(host))
        return fail("Only a server on this computer (localhost, 127.0.0.1 or ::1) may use http://; "
                    "a server elsewhere needs https://");
    const auto path = urlPart(url.get(), CURLUPART_PATH).value_or("/");
    if (hasHiddenSeparators(path))
        return fail("The server address's path may not hold an encoded dot, slash or backslash (%2e, %2f, %5c) "
                    "or a backslash");
    if (curl().url_set(url.get(), CURLUPART_SCHEME, scheme.c_str(), 0) != CURLUE_OK
        || curl().url_set(url.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK
        || curl().url_set(url.get(), CURLUPART_PATH, asciiPath(path).c_str(), 0) != CURLUE_OK)
        return fail(kNotAServerUrl);
    auto base = urlPart(url.get(), CURLUPART_URL);
    if (!base)
        return fail(kNotAServerUrl);
    // The parser writes the root path as "/"; the base is kept without it.
    return trimmedPath(*std::move(base));
}

} // namespace

Result<std::string> checkServerBase(std::string_view text)
{
    if (!isPlainText(text))
        return fail("The server address may not hold control characters or invisible marks, such as those that "
                    "turn the text's direction");
    auto base = serverBaseOf(text);
    if (!base)
        return base;
    // The parser reads some spellings differently the second time (a host
    // written with percent escapes can read as a number the next time, an
    // address): kept, such a base would name another server after a restart.
    if (const auto again = serverBaseOf(*base); !again || *again != *base)
        return fail(kNotAServerUrl);
    return base;
}

std::optional<std::string> hostOf(std::string_view url)
{
    const auto parsed = parseUrl(url);
    if (!parsed)
        return std::nullopt;
    return urlPart(parsed.get(), CURLUPART_HOST);
}

Result<CheckedUrl> checkRequestUrl(std::string_view text, const std::optional<std::string>& approvedBase)
{
    if (approvedBase) {
        if (const auto url = parseUrl(text); url && isUnder(url.get(), *approvedBase)) {
            if (hasHiddenSeparators(urlPart(url.get(), CURLUPART_PATH).value_or("")))
                return fail("Refused: the request address's path may not hold an encoded dot, slash or backslash");
            curl().url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
            const auto host = lowercase(urlPart(url.get(), CURLUPART_HOST).value_or(""));
            curl().url_set(url.get(), CURLUPART_HOST, host.c_str(), 0);
            const bool plain = lowercase(urlPart(url.get(), CURLUPART_SCHEME).value_or("")) == "http";
            // Kept bases are checked, but the file they live in is the user's to edit.
            if (plain && !isLoopbackHost(host))
                return fail("Refused: only a server on this computer may be reached over http://");
            if (auto sent = urlPart(url.get(), CURLUPART_URL))
                return CheckedUrl{*std::move(sent), true, plain};
        }
    }
    auto checked = checkProviderUrlOr(text, approvedBase.has_value());
    if (!checked)
        return std::move(checked).error();
    return CheckedUrl{*std::move(checked), false, false};
}

Result<std::string> checkProviderUrl(std::string_view text)
{
    return checkProviderUrlOr(text, false);
}

namespace {

Result<std::string> checkProviderUrlOr(std::string_view text, bool withServer)
{
    // Other schemes parse too, so that their refusal says what is wrong.
    const auto url = parseUrl(text, CURLU_NON_SUPPORT_SCHEME);
    if (!url)
        return fail("Refused: the request address is not a valid URL");
    if (lowercase(urlPart(url.get(), CURLUPART_SCHEME).value_or("")) != "https")
        return fail("Refused: only https:// addresses may be requested");
    if (hasUserInformation(url.get()))
        return fail("Refused: addresses with a user name or password may not be requested");
    const auto host = lowercase(urlPart(url.get(), CURLUPART_HOST).value_or(""));
    if (std::ranges::find(kProviderHosts, host) == kProviderHosts.end())
        return fail("Refused: only " + allowedHostList(withServer) + " may be requested");
    if (const auto port = urlPart(url.get(), CURLUPART_PORT); port && *port != "443")
        return fail("Refused: only the default https port may be requested");

    // The fragment never travels; drop it, and send the host as it was checked,
    // so the URL sent is the URL checked.
    curl().url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    curl().url_set(url.get(), CURLUPART_HOST, host.c_str(), 0);
    auto normalised = urlPart(url.get(), CURLUPART_URL);
    if (!normalised)
        return fail("Refused: the request address is not a valid URL");
    return *std::move(normalised);
}

} // namespace

std::optional<std::string> rebaseUrl(std::string_view text, std::string_view baseText)
{
    const auto url = parseUrl(text);
    const auto base = parseUrl(baseText);
    if (!url || !base)
        return std::nullopt;
    const auto scheme = urlPart(base.get(), CURLUPART_SCHEME);
    const auto host = urlPart(base.get(), CURLUPART_HOST);
    const auto port = urlPart(base.get(), CURLUPART_PORT);
    if (!scheme || !host)
        return std::nullopt;
    if (curl().url_set(url.get(), CURLUPART_SCHEME, scheme->c_str(), 0) != CURLUE_OK
        || curl().url_set(url.get(), CURLUPART_HOST, host->c_str(), 0) != CURLUE_OK
        || curl().url_set(url.get(), CURLUPART_PORT, port ? port->c_str() : nullptr, 0) != CURLUE_OK)
        return std::nullopt;
    return urlPart(url.get(), CURLUPART_URL);
}

} // namespace parlevo::services
