#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace parlevo::services {

// How many leading bytes of `bytes` end on a character boundary: all of them,
// unless the last few begin a multi-byte character that the next bytes may
// finish. Says nothing about whether the bytes are valid.
std::size_t wholeUtf8Length(std::string_view bytes);

// Turns the pieces of a body, cut anywhere, into pieces of whole UTF-8 text:
// the start of a character cut off at a piece's end waits for the next piece.
class Utf8Pieces {
public:
    // The text that `piece` completes (possibly empty), or nothing once the
    // body has shown itself not to be UTF-8; from then on always nothing.
    std::optional<std::string> take(std::string_view piece);

private:
    std::string carry_;
    bool broken_ = false;
};

} // namespace parlevo::services
