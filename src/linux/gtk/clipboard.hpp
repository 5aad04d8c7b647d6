#pragma once

#include "ports/clipboard.hpp"

namespace parlevo::linux_gtk {

// GTK's CLIPBOARD selection.
class GtkClipboard final : public ports::Clipboard {
public:
    void readText(std::function<void(Result<std::string>)> done) override;
    void writeText(const std::string& text) override;
};

} // namespace parlevo::linux_gtk
