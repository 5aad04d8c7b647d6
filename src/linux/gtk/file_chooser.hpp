#pragma once

#include "ports/file_chooser.hpp"

namespace parlevo::linux_gtk {

// GTK's native file chooser, which goes through the desktop portal where the
// session has one.
class NativeFileChooser final : public ports::FileChooser {
public:
    void chooseSavePath(const ports::SaveQuestion& question, std::function<void(std::optional<std::string>)> chosen) override;
};

} // namespace parlevo::linux_gtk
