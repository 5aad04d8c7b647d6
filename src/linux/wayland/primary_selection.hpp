#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "linux/wayland/client.hpp"

namespace parlevo::wayland {

// The seat's PRIMARY selection as the data-control protocols show it to a
// client without the focus: what is offered now, in which types, and a way to
// ask its owner for the bytes.
class PrimarySelection {
public:
    virtual ~PrimarySelection() = default;
    // Whether anything is selected (as far as the events dispatched so far tell).
    virtual bool offered() const = 0;
    virtual const std::vector<std::string>& types() const = 0;
    // Asks the owner to write the selection as `type` into `fd`; the caller
    // flushes the connection.
    virtual void receive(const std::string& type, Fd fd) = 0;
};

// Whether the compositor offers a data-control protocol that reaches PRIMARY.
bool offersPrimaryControl(const Globals& globals);

// Watches PRIMARY of `seat` through ext-data-control, else wlr-data-control
// (version 2 or later: the first has no PRIMARY); null when neither is offered.
// `changed` runs from the connection's dispatch each time PRIMARY changes; the
// first time for the selection of the moment, as the device is created.
std::unique_ptr<PrimarySelection> watchPrimary(const Globals& globals, wl_seat* seat, std::function<void()> changed);

} // namespace parlevo::wayland
