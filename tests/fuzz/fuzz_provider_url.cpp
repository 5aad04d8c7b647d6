// The provider URL policy and the header checks, on any text. An accepted URL
// names a provider host over https on the default port and checks again to
// itself; a kept server base is printable ASCII and checks again to itself,
// and a URL accepted under it is under it, with no encoded separator in its
// path; an accepted header can never end its line early.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/curl_http_client.hpp"
#include "services/provider_policy.hpp"

using parlevo::net::checkRequestHeader;
using parlevo::services::checkProviderUrl;
using parlevo::services::checkRequestUrl;
using parlevo::services::checkServerBase;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    const auto checked = checkProviderUrl(text);
    if (checked) {
        const bool providerOrigin = checked->starts_with("https://api.openai.com/")
            || checked->starts_with("https://generativelanguage.googleapis.com/");
        const auto again = checkProviderUrl(*checked);
        if (!providerOrigin || !again || *again != *checked)
            std::abort();
    } else if (checked.error().message.empty()) {
        std::abort();
    }

    if (const auto base = checkServerBase(text)) {
        const auto again = checkServerBase(*base);
        if (!again || *again != *base || base->ends_with('/'))
            std::abort();
        // Shown to the user in the approval dialog: it reads one way only.
        if (!std::ranges::all_of(*base, [](unsigned char c) { return c > 0x20 && c < 0x7f; }))
            std::abort();
        // Plain http only ever reaches this machine.
        const auto under = checkRequestUrl(*base + "/chat/completions", *base);
        if (!under || (under->plainHttp && !base->starts_with("http://")))
            std::abort();
    }
    const std::string local = "http://localhost:11434/v1";
    if (const auto under = checkRequestUrl(text, local); under && under->toApprovedServer) {
        if (under->url != local && !under->url.starts_with(local + "/") && !under->url.starts_with(local + "?"))
            std::abort();
        const auto path = under->url.substr(0, under->url.find('?'));
        for (const auto* hidden : {"%2e", "%2E", "%2f", "%2F", "%5c", "%5C", "\\"})
            if (path.find(hidden) != std::string::npos)
                std::abort();
    }

    // The same bytes as a header: name before the first colon, value after it.
    const auto colon = text.find(':');
    const std::string name = text.substr(0, colon);
    const std::string value = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    if (checkRequestHeader(name, value) && value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        std::abort();
    return 0;
}
