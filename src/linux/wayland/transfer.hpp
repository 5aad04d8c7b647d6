#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "linux/wayland/client.hpp"
#include "ports/selection_source.hpp"

namespace parlevo::wayland {

// The type to ask a selection's owner for among those it offers: UTF-8 text
// first, then the X11 names XWayland applications offer.
std::optional<std::string> chooseTextType(const std::vector<std::string>& offered);

// Reads what the owner writes into `source` until it closes its end. The owner
// has until `deadline` for all of it (NoAnswer after that) and may send at most
// `maxBytes` (TooLarge beyond).
Result<std::string, ports::SelectionMiss> readTransfer(
    const Fd& source, std::chrono::steady_clock::time_point deadline, std::size_t maxBytes);

} // namespace parlevo::wayland
