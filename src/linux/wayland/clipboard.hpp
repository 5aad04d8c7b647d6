#pragma once

#include <memory>

#include "linux/wayland/resident_connection.hpp"
#include "linux/wayland/selection_device.hpp"
#include "ports/clipboard.hpp"

namespace parlevo::wayland {

// The clipboard through the data-control protocol on `connection`. GTK reaches
// the clipboard only while one of its windows has the keyboard focus; capture
// writes its marker and reads the copied text while another application has it.
class DataControlClipboard final : public ports::Clipboard {
public:
    // Null when the compositor offers no data control.
    static std::unique_ptr<DataControlClipboard> open(ResidentConnection& connection);
    void readText(std::function<void(Result<std::string>)> done) override;
    void writeText(const std::string& text) override;

private:
    DataControlClipboard(ResidentConnection& connection, std::unique_ptr<SelectionDevice> selections);

    ResidentConnection& connection_;
    std::unique_ptr<SelectionDevice> selections_;
    std::shared_ptr<const std::string> written_; // what we offer while we own the clipboard
};

} // namespace parlevo::wayland
