#pragma once

#include "ports/link_opener.hpp"

namespace parlevo::linux_glib {

// GIO's default handler for the address's scheme.
class GioLinkOpener final : public ports::LinkOpener {
public:
    Result<void> open(const std::string& address) override;
};

} // namespace parlevo::linux_glib
