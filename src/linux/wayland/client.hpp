#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <wayland-client.h>

namespace parlevo::wayland {

struct DisplayCloser {
    void operator()(wl_display* display) const { wl_display_disconnect(display); }
};
using DisplayPtr = std::unique_ptr<wl_display, DisplayCloser>;

// A client-side object, destroyed by its generated function (which sends the
// protocol's destructor request where it has one) when it goes.
template <typename T>
using Proxy = std::unique_ptr<T, void (*)(T*)>;

// A file descriptor, closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : fd_(fd)
    {
    }
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept
        : fd_(other.release())
    {
    }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset();

private:
    int fd_ = -1;
};

// Both ends of a pipe, closed on exec; the read end does not block.
struct Pipe {
    Fd read;
    Fd write;
};
std::optional<Pipe> makePipe();

// The compositor named by WAYLAND_DISPLAY (or its default), or null.
DisplayPtr connectToCompositor();

struct Global {
    std::uint32_t name;
    std::string interface;
    std::uint32_t version;
};

// What the compositor offers, learnt with one round trip.
class Globals {
public:
    // The registry stays alive with this: objects are bound through it.
    explicit Globals(wl_display* display);
    Globals(const Globals&) = delete;
    Globals& operator=(const Globals&) = delete;
    const Global* find(std::string_view interface) const;
    bool offers(std::string_view interface, std::uint32_t minVersion = 1) const;
    // Binds `interface` at `version`, or at the compositor's lower one when
    // that still reaches `minVersion`; null when not offered.
    void* bind(const wl_interface& interface, std::uint32_t version, std::uint32_t minVersion = 1) const;
    template <typename T>
    T* bind(const wl_interface& interface, std::uint32_t version, std::uint32_t minVersion = 1) const
    {
        return static_cast<T*>(bind(interface, version, minVersion));
    }

private:
    Proxy<wl_registry> registry_;
    std::vector<Global> globals_;
};

} // namespace parlevo::wayland
