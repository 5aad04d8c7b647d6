#include "services/provider_policy.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>

#include <curl/curl.h>

namespace parlevo::services {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};

UrlHandle parseUrl(std::string_view text, unsigned int flags = 0)
{
    if (text.find('\0') != std::string_view::npos)
        return nullptr;
    UrlHandle url(curl_url());
    if (!url)
        throw std::bad_alloc();
    // No scheme guessing: "api.openai.com/x" is not an address here.
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), flags) != CURLUE_OK)
        return nullptr;
    return url;
}

// The part, or nothing when the URL has none.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part)
{
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK)
        return std::nullopt;
    std::unique_ptr<char, CurlStringDeleter> owned(raw);
    return std::string(raw);
}

std::string lowercase(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string allowedHostList()
{
    std::string list;
    for (const auto host : kProviderHosts) {
        if (!list.empty())
            list += " and ";
        list += host;
    }
    return list;
}

} // namespace

Result<std::string> checkProviderUrl(std::string_view text)
{
    // Other schemes parse too, so that their refusal says what is wrong.
    const auto url = parseUrl(text, CURLU_NON_SUPPORT_SCHEME);
    if (!url)
        return fail("Refused: the request address is not a valid URL");
    if (lowercase(urlPart(url.get(), CURLUPART_SCHEME).value_or("")) != "https")
        return fail("Refused: only https:// addresses may be requested");
    if (urlPart(url.get(), CURLUPART_USER) || urlPart(url.get(), CURLUPART_PASSWORD)
        || urlPart(url.get(), CURLUPART_OPTIONS))
        return fail("Refused: addresses with a user name or password may not be requested");
    const auto host = lowercase(urlPart(url.get(), CURLUPART_HOST).value_or(""));
    if (std::ranges::find(kProviderHosts, host) == kProviderHosts.end())
        return fail("Refused: only " + allowedHostList() + " may be requested");
    if (const auto port = urlPart(url.get(), CURLUPART_PORT); port && *port != "443")
        return fail("Refused: only the default https port may be requested");

    // The fragment never travels; drop it, and send the host as it was checked,
    // so the URL sent is the URL checked.
    curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0);
    auto normalised = urlPart(url.get(), CURLUPART_URL);
    if (!normalised)
        return fail("Refused: the request address is not a valid URL");
    return *std::move(normalised);
}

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
    if (curl_url_set(url.get(), CURLUPART_SCHEME, scheme->c_str(), 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_HOST, host->c_str(), 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_PORT, port ? port->c_str() : nullptr, 0) != CURLUE_OK)
        return std::nullopt;
    return urlPart(url.get(), CURLUPART_URL);
}

} // namespace parlevo::services
