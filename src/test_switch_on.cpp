#include "test_switch.hpp"

#include <cstdlib>
#include <string_view>

namespace parlevo::test_switch {

bool automationAllowed()
{
    return true;
}

std::optional<ProviderOverride> providerOverride()
{
    const char* base = std::getenv("PARLEVO_E2E_PROVIDER");
    const char* ca = std::getenv("PARLEVO_E2E_CA");
    if (!base || !ca)
        return std::nullopt;
    // Loopback only: the suite's fake provider and nothing else.
    if (!std::string_view(base).starts_with("https://127.0.0.1:"))
        return std::nullopt;
    return ProviderOverride{base, ca};
}

} // namespace parlevo::test_switch
