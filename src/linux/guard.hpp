#pragma once

#include <cstdio>
#include <exception>
#include <type_traits>
#include <utility>

namespace parlevo::linux_glib {

// Runs `body` where a C library called into the host: an exception must never
// unwind through GLib's, GTK's or curl's frames. A failure is one line on the
// error stream and `fallback` is answered instead.
template <typename Body, typename Result = std::invoke_result_t<Body>>
Result guarded(const char* where, Body&& body, Result fallback = Result{}) noexcept
    requires(!std::is_void_v<Result>)
{
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Parlevo: %s failed: %s\n", where, error.what());
    } catch (...) {
        std::fprintf(stderr, "Parlevo: %s failed\n", where);
    }
    return fallback;
}

// The same for callbacks that answer nothing; true when `body` ran to its end.
template <typename Body>
bool guarded(const char* where, Body&& body) noexcept
    requires std::is_void_v<std::invoke_result_t<Body>>
{
    return guarded(where, [&] {
        std::forward<Body>(body)();
        return true;
    }, false);
}

} // namespace parlevo::linux_glib
