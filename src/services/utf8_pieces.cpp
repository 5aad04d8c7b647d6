#include "services/utf8_pieces.hpp"

#include "bridge/json_text.hpp"

namespace parlevo::services {

std::size_t wholeUtf8Length(std::string_view bytes)
{
    // A character is at most four bytes, so only the last three can start an unfinished one.
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto c = static_cast<unsigned char>(bytes[size - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: its lead is further back
        const std::size_t length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        return length > back ? size - back : size;
    }
    return size;
}

std::optional<std::string> Utf8Pieces::take(std::string_view piece)
{
    if (broken_)
        return std::nullopt;
    carry_.append(piece);
    const std::size_t whole = wholeUtf8Length(carry_);
    std::string text = carry_.substr(0, whole);
    if (!bridge::isValidUtf8(text)) {
        broken_ = true;
        carry_.clear();
        return std::nullopt;
    }
    carry_.erase(0, whole);
    return text;
}

Result<std::string, StreamStop> StreamText::take(std::string_view piece)
{
    if (stopped_)
        return *stopped_;
    body_ += piece.size();
    bool lineTooLong = false;
    for (const char c : piece) {
        if (c == '\r' || c == '\n')
            line_ = 0;
        else
            lineTooLong |= ++line_ > limits_.line;
    }
    if (body_ > limits_.body)
        stopped_ = StreamStop::TooLarge;
    else if (lineTooLong)
        stopped_ = StreamStop::LineTooLong;
    else if (auto text = utf8_.take(piece))
        return std::move(*text);
    else
        stopped_ = StreamStop::NotText;
    return *stopped_;
}

} // namespace parlevo::services
