#pragma once

#include "ports/selection_source.hpp"

namespace parlevo::x11 {

// PRIMARY of the active window's application, read on a connection of the
// calling thread's own (GTK's belongs to the main thread).
class X11SelectionSource final : public ports::SelectionSource {
public:
    Result<std::string, ports::SelectionMiss> read() override;
};

} // namespace parlevo::x11
