#pragma once

#include "ports/focused_selection.hpp"

namespace parlevo::linux_gtk {

// A window's keyboard focus as GTK hears it (the toplevel turns active), and
// GTK's PRIMARY: the offer the compositor made when that window took the focus.
class GtkFocusedSelection final : public ports::FocusedSelection {
public:
    void whenFocused(ports::HostWindow& window, std::chrono::milliseconds bound, std::function<void(bool focused)> done) override;
    void readSelected(std::function<void(Result<std::string>)> done) override;
};

} // namespace parlevo::linux_gtk
