#include "linux/wayland/owner_check.hpp"

namespace parlevo::wayland {

Focus activeApplication(const ActivityRecord& record)
{
    if (record.now.kind == Focus::Kind::parlevo && record.lastOther)
        return Focus::other(*record.lastOther);
    return record.now;
}

std::optional<ports::SelectionMiss> ownerMiss(const ActivityRecord& record)
{
    const Focus active = activeApplication(record);
    if (active.kind == Focus::Kind::nothing)
        return ports::SelectionMiss::NoActiveApplication;
    // A selection made before Parlevo started cannot be told apart: it is read.
    if (!record.atPrimaryChange)
        return std::nullopt;
    // Made in a window of Parlevo's own, it belongs to Parlevo only while no
    // other application has been active since.
    if (*record.atPrimaryChange != active)
        return ports::SelectionMiss::OtherApplication;
    return std::nullopt;
}

std::optional<ports::SelectionMiss> staleMiss(const ActivityRecord& record)
{
    if (record.primaryTakenAt == record.primaryChanges)
        return ports::SelectionMiss::NothingSelected;
    return std::nullopt;
}

} // namespace parlevo::wayland
