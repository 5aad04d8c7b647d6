#include "services/capture.hpp"

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "bridge/json_text.hpp"

namespace parlevo::services {
namespace {

using namespace std::chrono_literals;
using ports::SelectionMiss;

// How long the application with the focus gets to take the clipboard after
// the copy keystroke.
constexpr auto kCopyBound = 2000ms;

// The code point that starts at `at`, and its length in bytes; none for bytes that are not UTF-8.
std::optional<std::pair<char32_t, std::size_t>> codePointAt(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return std::nullopt;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next >> 6) != 0x2)
            return std::nullopt;
        point = (point << 6) | (next & 0x3F);
    }
    return std::pair{point, length};
}

// What JavaScript's trim() takes away: its white space and line terminators.
bool trimmedAway(char32_t point)
{
    switch (point) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return point >= 0x2000 && point <= 0x200A;
    }
}

// The copy fallback on fresh ports, the shortcuts quiet while it types.
Result<std::string, CopyMiss> copyNow(const CapturePorts& ports)
{
    const auto sending = ports.synthetic.sending();
    // Watching starts before the keystroke goes, so its copy is not missed.
    const auto watch = ports.clipboardWatch ? ports.clipboardWatch() : nullptr;
    return copiedText(*ports.keystrokes(), watch.get());
}

} // namespace

Result<std::string, SelectionMiss> selectedText(ports::SelectionSource& source)
{
    auto read = source.read();
    if (read && !bridge::isValidUtf8(*read))
        return SelectionMiss::NotText;
    return read;
}

Result<std::string, CopyMiss> copiedText(ports::KeystrokeSender& sender, ports::ClipboardWatch* watch)
{
    if (!watch || !sender.available() || !sender.sendCopy())
        return CopyMiss::unavailable;
    auto copied = watch->copied(kCopyBound);
    if (!copied)
        return copied.error() == SelectionMiss::TooLarge ? CopyMiss::tooLarge : CopyMiss::nothing;
    if (copied->empty() || !bridge::isValidUtf8(*copied))
        return CopyMiss::nothing;
    return std::move(copied).value();
}

bool blankText(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const auto point = codePointAt(text, at);
        if (!point || !trimmedAway(point->first))
            return false;
        at += point->second;
    }
    return true;
}

Result<std::string, CopyMiss> captureSelection(const CapturePorts& ports)
{
    auto selected = selectedText(*ports.selection());
    if (selected && !selected->empty())
        return std::move(selected).value();
    // The copy keystroke would only fetch the same oversized text through the clipboard.
    if (!selected && selected.error() == SelectionMiss::TooLarge)
        return CopyMiss::tooLarge;
    auto copied = copyNow(ports);
    // Unlike white space selected, white space copied counts as nothing copied.
    if (copied && blankText(*copied))
        return CopyMiss::nothing;
    return copied;
}

} // namespace parlevo::services
