#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "linux/wayland/client.hpp"

namespace parlevo::wayland {

enum class Selection { primary, clipboard };

// A seat's selections as the data-control protocols show them to a client
// without the focus: what each offers now, in which types, a way to ask its
// owner for the bytes, and a way to become the clipboard's owner.
class SelectionDevice {
public:
    virtual ~SelectionDevice() = default;
    // Whether anything is offered (as far as the events dispatched so far tell).
    virtual bool offered(Selection which) const = 0;
    virtual const std::vector<std::string>& types(Selection which) const = 0;
    // Asks the owner to write the selection as `type` into `fd`; the caller
    // flushes the connection.
    virtual void receive(Selection which, const std::string& type, Fd fd) = 0;
    // Makes this client the clipboard's owner, offering `types`; `send` answers
    // each request from the connection's dispatch, until another owner comes.
    virtual void ownClipboard(
        const std::vector<std::string>& types, std::function<void(const std::string& type, Fd fd)> send) = 0;
    // Until the compositor says another client took the clipboard.
    virtual bool ownsClipboard() const = 0;
    // How many times the clipboard has changed hands since the device was made,
    // its first report of the clipboard of the moment included.
    virtual std::uint64_t clipboardChanges() const = 0;
};

// Whether the compositor offers a data-control protocol that reaches PRIMARY.
bool offersPrimaryControl(const Globals& globals);

// The selections of `seat` through ext-data-control, else wlr-data-control
// (version 2 or later: the first has no PRIMARY); null when neither is offered.
// `primaryChanged` runs from the connection's dispatch each time PRIMARY
// changes; the first time for the selection of the moment, as the device is made.
std::unique_ptr<SelectionDevice> watchSelections(
    const Globals& globals, wl_seat* seat, std::function<void()> primaryChanged);

} // namespace parlevo::wayland
