#pragma once

#include <optional>
#include <string>

namespace parlevo::test_switch {

// The end-to-end build's only difference from the shipped one. The shipped
// binary links the "off" side, so nothing at run time can turn it on.
bool automationAllowed();

// In the end-to-end build: where provider requests go instead of the provider
// hosts (a loopback https base such as "https://127.0.0.1:8443"), and the CA
// file that signs that server's certificate.
struct ProviderOverride {
    std::string baseUrl;
    std::string caFile;
};
std::optional<ProviderOverride> providerOverride();

} // namespace parlevo::test_switch
