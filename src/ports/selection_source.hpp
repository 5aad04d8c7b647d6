#pragma once

#include <cstddef>
#include <string>

#include "bridge/result.hpp"

namespace parlevo::ports {

// Why no selected text could be read.
enum class SelectionMiss {
    NoDesktop,          // the desktop cannot be reached at all
    NoActiveApplication, // no application has the focus
    NothingSelected,
    OtherApplication, // the selection belongs to an application other than the active one
    NoAnswer,         // its owner did not answer in time
    NotText,
    TooLarge, // longer than kMaxSelectionBytes
};

// Selected text is capped well above anything a view shows: a selection owner
// must not be able to fill the host's memory or the view's channel.
inline constexpr std::size_t kMaxSelectionBytes = std::size_t{8} << 20;

// The text the user has selected in the application that has the focus, as
// that application gives it (bytes as they came; the caller checks they are
// text). Blocks while asking: call it on a worker.
class SelectionSource {
public:
    virtual ~SelectionSource() = default;
    virtual Result<std::string, SelectionMiss> read() = 0;
};

} // namespace parlevo::ports
