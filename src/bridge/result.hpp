#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace parlevo {

// Why something did not work, in a sentence a view can show as it stands.
struct Failure {
    std::string message;
};

// A value or why there is none: the host's one shape for "value or error", the
// subset of std::expected that the host uses (kept our own so that clang 14,
// which the fuzzers build with, compiles it). `Error` is Failure unless a caller
// needs a reason it can branch on.
template <typename T, typename Error = Failure>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    Error& error() & { return std::get<1>(state_); }
    const Error& error() const& { return std::get<1>(state_); }
    Error&& error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Error> state_;
};

// Done, or why not.
template <typename Error>
class [[nodiscard]] Result<void, Error> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    const Error& error() const& { return error_; }
    Error&& error() && { return std::move(error_); }

private:
    Error error_{};
    bool failed_ = false;
};

inline Failure fail(std::string message)
{
    return Failure{std::move(message)};
}

} // namespace parlevo
