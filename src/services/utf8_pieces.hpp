#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/result.hpp"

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

// What a streamed body may grow to before it is no answer a view can show.
struct StreamLimits {
    std::size_t body;
    // A server-sent event's lines end; one that never does is read whole before anything is shown.
    std::size_t line;
};

// Why a stream's text ends before its body does.
enum class StreamStop { NotText, TooLarge, LineTooLong };

// The pieces of a streamed body as whole UTF-8 text within `limits`. The
// first piece that passes a limit, or is not UTF-8, ends it: that piece and
// every later one give the reason instead of text.
class StreamText {
public:
    explicit StreamText(StreamLimits limits) : limits_(limits) {}
    Result<std::string, StreamStop> take(std::string_view piece);

private:
    StreamLimits limits_;
    Utf8Pieces utf8_;
    std::size_t body_ = 0;
    std::size_t line_ = 0; // bytes since the last line end
    std::optional<StreamStop> stopped_;
};

} // namespace parlevo::services
