#include "linux/wayland/transfer.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace parlevo::wayland {

std::optional<std::string> chooseTextType(const std::vector<std::string>& offered)
{
    static constexpr std::array<std::string_view, 5> kPreferred{
        "text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"};
    for (const auto preferred : kPreferred) {
        if (std::find(offered.begin(), offered.end(), preferred) != offered.end())
            return std::string(preferred);
    }
    return std::nullopt;
}

Result<std::string, ports::SelectionMiss> readTransfer(
    const Fd& source, std::chrono::steady_clock::time_point deadline, std::size_t maxBytes)
{
    using namespace std::chrono;
    std::string text;
    std::array<char, 64 * 1024> piece{};
    for (;;) {
        // One deadline for the whole text: an owner that trickles never finishes.
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left.count() < 0)
            return ports::SelectionMiss::NoAnswer;
        pollfd ready{source.get(), POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return ports::SelectionMiss::NoAnswer;
        const ssize_t got = read(source.get(), piece.data(), piece.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            return ports::SelectionMiss::NoAnswer;
        if (got == 0)
            return text;
        if (text.size() + static_cast<std::size_t>(got) > maxBytes)
            return ports::SelectionMiss::TooLarge;
        text.append(piece.data(), static_cast<std::size_t>(got));
    }
}

} // namespace parlevo::wayland
