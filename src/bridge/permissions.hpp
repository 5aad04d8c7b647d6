#pragma once

#include <span>
#include <string_view>

namespace parlevo::bridge {

// One row of the table of operations (src/bridge/operations.json), from which
// the build generates this host's rows and the view's typed client.
struct Operation {
    std::string_view name;
    // The labels of the windows allowed to call it.
    std::span<const std::string_view> windows;
    // Listed ahead of its handler, which is still being built: refused as not
    // available until it is registered.
    bool pending = false;
};

// The operations a view may call, each granted to the windows its row names;
// anything else is refused.
class PermissionSet {
public:
    constexpr explicit PermissionSet(std::span<const Operation> operations)
        : operations_(operations)
    {
    }

    bool allows(std::string_view windowLabel, std::string_view operation) const;
    const Operation* find(std::string_view operation) const;
    std::span<const Operation> operations() const { return operations_; }

private:
    std::span<const Operation> operations_;
};

// The table of operations as the views get it.
const PermissionSet& windowPermissions();

} // namespace parlevo::bridge
