#pragma once

#include <cstddef>
#include <string_view>

#include "bridge/registry.hpp"
#include "ports/link_opener.hpp"

namespace parlevo::services {

// Longer addresses are no link a view shows; they are refused unread.
inline constexpr std::size_t kMaxLinkLength = 8192;

// The links the desktop's default handler may open: web, mail and phone
// addresses only. The same rule decides new-window links in the pages.
bool linkAllowed(std::string_view address);

// opener.openUrl
void addLinkOperations(bridge::Registry& registry, ports::LinkOpener& opener);

} // namespace parlevo::services
