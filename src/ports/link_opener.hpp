#pragma once

#include <string>

#include "bridge/result.hpp"

namespace parlevo::ports {

// Hands an address to the desktop's default handler (browser, mail program).
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    virtual Result<void> open(const std::string& address) = 0;
};

} // namespace parlevo::ports
