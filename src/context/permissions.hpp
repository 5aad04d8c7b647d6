#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace parlevo::context {

// The shell operations a view may call, granted to the windows named in
// `windowLabels` only. Host commands are outside this set.
struct PermissionSet {
    std::span<const std::string_view> windowLabels;
    std::span<const std::string_view> operations;

    bool allows(std::string_view windowLabel, std::string_view operation) const;
};

const PermissionSet& windowPermissions();

// Longer addresses are no link a view shows; they are refused unread.
inline constexpr std::size_t kMaxLinkLength = 8192;

// The link-opening service's scope: web, mail and phone addresses only.
bool linkAllowed(std::string_view address);

} // namespace parlevo::context
