#pragma once

#include "ports/link_opener.hpp"

namespace parlevo::linux_glib {

// The default application for the address's scheme, started with the user's
// environment rather than the one Parlevo's views run with.
Result<void> openWithDefaultApplication(const std::string& address);

// GIO's default handler for the address's scheme.
class GioLinkOpener final : public ports::LinkOpener {
public:
    Result<void> open(const std::string& address) override;
};

} // namespace parlevo::linux_glib
