#include "linux/wayland/client.hpp"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace parlevo::wayland {

void Fd::reset()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

std::optional<Pipe> makePipe()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    Pipe pipe{Fd(ends[0]), Fd(ends[1])};
    if (fcntl(pipe.read.get(), F_SETFL, O_NONBLOCK) != 0)
        return std::nullopt;
    return pipe;
}

DisplayPtr connectToCompositor()
{
    return DisplayPtr(wl_display_connect(nullptr));
}

Globals::Globals(wl_display* display)
    : registry_(wl_display_get_registry(display), wl_registry_destroy)
{
    static constexpr wl_registry_listener kListener{
        .global =
            [](void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
                static_cast<std::vector<Global>*>(data)->push_back({name, interface, version});
            },
        .global_remove = [](void*, wl_registry*, std::uint32_t) {},
    };
    wl_registry_add_listener(registry_.get(), &kListener, &globals_);
    wl_display_roundtrip(display);
}

const Global* Globals::find(std::string_view interface) const
{
    const auto found = std::find_if(globals_.begin(), globals_.end(),
        [&](const Global& global) { return global.interface == interface; });
    return found == globals_.end() ? nullptr : &*found;
}

bool Globals::offers(std::string_view interface, std::uint32_t minVersion) const
{
    const Global* global = find(interface);
    return global && global->version >= minVersion;
}

void* Globals::bind(const wl_interface& interface, std::uint32_t version, std::uint32_t minVersion) const
{
    const Global* global = find(interface.name);
    if (!global || global->version < minVersion)
        return nullptr;
    return wl_registry_bind(registry_.get(), global->name, &interface, std::min(version, global->version));
}

} // namespace parlevo::wayland
