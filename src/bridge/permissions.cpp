#include "bridge/permissions.hpp"

#include <algorithm>

#include "bridge/operation_table.hpp"

namespace parlevo::bridge {
namespace {

constexpr PermissionSet kWindowPermissions{table::kOperations};

} // namespace

const Operation* PermissionSet::find(std::string_view operation) const
{
    const auto it = std::ranges::find(operations_, operation, &Operation::name);
    return it == operations_.end() ? nullptr : &*it;
}

bool PermissionSet::allows(std::string_view windowLabel, std::string_view operation) const
{
    const auto* row = find(operation);
    return row && std::ranges::find(row->windows, windowLabel) != row->windows.end();
}

const PermissionSet& windowPermissions()
{
    return kWindowPermissions;
}

} // namespace parlevo::bridge
