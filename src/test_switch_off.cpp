#include "test_switch.hpp"

namespace parlevo::test_switch {

bool automationAllowed()
{
    return false;
}

std::optional<ProviderOverride> providerOverride()
{
    return std::nullopt;
}

} // namespace parlevo::test_switch
