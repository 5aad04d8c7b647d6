#pragma once

#include <span>
#include <string_view>

namespace parlevo::bridge {

// The shell operations a view may call, granted to the windows named in
// `windowLabels` only, and those granted to the main window alone. Host
// commands are outside this set.
struct PermissionSet {
    std::span<const std::string_view> windowLabels;
    std::span<const std::string_view> operations;
    std::span<const std::string_view> mainWindowOperations;

    bool allows(std::string_view windowLabel, std::string_view operation) const;
};

const PermissionSet& windowPermissions();

} // namespace parlevo::bridge
