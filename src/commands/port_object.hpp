#pragma once

#include "platform/selection_port.hpp"

namespace parlevo::commands {

// Hands an object back to its port when the command is done with it, whichever
// way the command ends.
class PortObject {
public:
    PortObject(platform::SelectionPort& port, platform::ObjectRef ref)
        : port_(port)
        , ref_(ref)
    {
    }
    ~PortObject()
    {
        if (ref_ != platform::kNoObject)
            port_.release(ref_);
    }
    PortObject(const PortObject&) = delete;
    PortObject& operator=(const PortObject&) = delete;

    explicit operator bool() const { return ref_ != platform::kNoObject; }
    platform::ObjectRef get() const { return ref_; }

private:
    platform::SelectionPort& port_;
    platform::ObjectRef ref_;
};

} // namespace parlevo::commands
