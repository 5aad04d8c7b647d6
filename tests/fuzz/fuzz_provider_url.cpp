// The provider URL policy and the header checks, on any text. An accepted URL
// names a provider host over https on the default port and checks again to
// itself; an accepted header can never end its line early.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "linux/net/curl_http_client.hpp"
#include "services/provider_policy.hpp"

using parlevo::linux_net::checkRequestHeader;
using parlevo::services::checkProviderUrl;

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

    // The same bytes as a header: name before the first colon, value after it.
    const auto colon = text.find(':');
    const std::string name = text.substr(0, colon);
    const std::string value = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    if (checkRequestHeader(name, value) && value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        std::abort();
    return 0;
}
