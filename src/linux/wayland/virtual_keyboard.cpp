#include "linux/wayland/virtual_keyboard.hpp"

#include <ctime>
#include <functional>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "linux/guard.hpp"
#include "linux/wayland/client.hpp"
#include "linux/wayland/keymap.hpp"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace parlevo::wayland {
namespace {

constexpr std::uint32_t kPressed = WL_KEYBOARD_KEY_STATE_PRESSED;
constexpr std::uint32_t kReleased = WL_KEYBOARD_KEY_STATE_RELEASED;

std::uint32_t millisecondsNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// The keymap of the seat's keyboard, as the compositor sends it to any client
// that asks; empty when the seat has none yet.
std::string seatKeymap(wl_display* display, wl_seat* seat)
{
    const Proxy<wl_keyboard> keyboard(wl_seat_get_keyboard(seat), wl_keyboard_destroy);
    std::string text;
    static constexpr wl_keyboard_listener kListener{
        .keymap = [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
            const Fd owned(fd);
            if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0)
                return;
            void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (mapped == MAP_FAILED)
                return;
            linux_glib::guarded("the seat's keymap", [&] {
                // The text ends with a NUL byte, counted in `size`.
                static_cast<std::string*>(data)->assign(static_cast<const char*>(mapped), size - 1);
            });
            munmap(mapped, size);
        },
        .enter = [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
        .leave = [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
        .key = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
        .modifiers = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
        .repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
    };
    wl_keyboard_add_listener(keyboard.get(), &kListener, &text);
    wl_display_roundtrip(display);
    return text;
}

// The keymap in a sealed memory file, as wl_keyboard.keymap expects it.
Fd keymapFile(const std::string& text)
{
    Fd file(memfd_create("parlevo-keymap", MFD_CLOEXEC));
    if (!file)
        return {};
    const char* bytes = text.c_str();
    std::size_t left = text.size() + 1;
    while (left > 0) {
        const ssize_t written = write(file.get(), bytes, left);
        if (written <= 0)
            return {};
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    return file;
}

// Keys pressed on the virtual keyboard, lifted again however the keystroke ends.
class PressedKeys {
public:
    explicit PressedKeys(zwp_virtual_keyboard_v1* keyboard)
        : keyboard_(keyboard)
    {
    }
    ~PressedKeys()
    {
        for (auto key = down_.rbegin(); key != down_.rend(); ++key)
            zwp_virtual_keyboard_v1_key(keyboard_, millisecondsNow(), *key, kReleased);
        zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
    }
    PressedKeys(const PressedKeys&) = delete;
    PressedKeys& operator=(const PressedKeys&) = delete;

    void press(std::uint32_t key)
    {
        zwp_virtual_keyboard_v1_key(keyboard_, millisecondsNow(), key, kPressed);
        down_.push_back(key);
    }

private:
    zwp_virtual_keyboard_v1* keyboard_;
    std::vector<std::uint32_t> down_;
};

struct Connection {
    DisplayPtr display;
    std::unique_ptr<Globals> globals;
};

std::optional<Connection> connectWithGlobals()
{
    auto display = connectToCompositor();
    if (!display)
        return std::nullopt;
    auto globals = std::make_unique<Globals>(display.get());
    return Connection{std::move(display), std::move(globals)};
}

bool offersVirtualKeyboard(const Globals& globals)
{
    return globals.offers(zwp_virtual_keyboard_manager_v1_interface.name) && globals.offers(wl_seat_interface.name);
}

} // namespace

bool VirtualKeyboardSender::available()
{
    const auto connection = connectWithGlobals();
    return connection && offersVirtualKeyboard(*connection->globals);
}

Result<void, ports::KeystrokeFailure> VirtualKeyboardSender::sendCopy()
{
    return sendChord([](xkb_keymap* keymap) { return copyKeysOf(keymap); });
}

Result<void, ports::KeystrokeFailure> VirtualKeyboardSender::sendPaste(ports::PasteKeystroke keystroke)
{
    return sendChord([keystroke](xkb_keymap* keymap) {
        return keystroke == ports::PasteKeystroke::ControlShiftV
            ? chordOf(keymap, {XKB_KEY_Control_L, XKB_KEY_Shift_L}, XKB_KEY_v)
            : chordOf(keymap, {XKB_KEY_Control_L}, XKB_KEY_v);
    });
}

Result<void, ports::KeystrokeFailure> VirtualKeyboardSender::sendChord(
    const std::function<std::optional<KeyChord>(xkb_keymap*)>& chordIn)
{
    const auto connection = connectWithGlobals();
    if (!connection)
        return ports::KeystrokeFailure::Unavailable;
    wl_display* display = connection->display.get();
    const Globals& globals = *connection->globals;
    const Proxy<wl_seat> seat(globals.bind<wl_seat>(wl_seat_interface, 1), wl_seat_destroy);
    const Proxy<zwp_virtual_keyboard_manager_v1> manager(
        globals.bind<zwp_virtual_keyboard_manager_v1>(zwp_virtual_keyboard_manager_v1_interface, 1),
        zwp_virtual_keyboard_manager_v1_destroy);
    if (!seat || !manager)
        return ports::KeystrokeFailure::Unavailable;

    // The seat's own keymap spares the target a switch of layouts for one keystroke.
    auto text = seatKeymap(display, seat.get());
    auto keymap = text.empty() ? nullptr : keymapFromText(text);
    if (!keymap) {
        keymap = defaultKeymap();
        text = keymap ? keymapText(keymap.get()) : std::string();
    }
    // Every key is known before any goes down, so nothing is left half pressed.
    const auto chord = keymap ? chordIn(keymap.get()) : std::nullopt;
    if (!chord)
        return ports::KeystrokeFailure::NoCopyKey;
    const Fd file = keymapFile(text);
    if (!file)
        return ports::KeystrokeFailure::Unavailable;

    const Proxy<zwp_virtual_keyboard_v1> keyboard(
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager.get(), seat.get()),
        zwp_virtual_keyboard_v1_destroy);
    zwp_virtual_keyboard_v1_keymap(keyboard.get(), WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, file.get(),
        static_cast<std::uint32_t>(text.size() + 1));
    // A compositor that refuses us ends the connection here, before any key.
    if (wl_display_roundtrip(display) < 0)
        return ports::KeystrokeFailure::Unavailable;
    {
        PressedKeys pressed(keyboard.get());
        // The modifiers as real keys and as modifier state: clients read either.
        const auto last = chord->keys.size() - 1;
        for (std::size_t i = 0; i < last; ++i)
            pressed.press(chord->keys[i]);
        zwp_virtual_keyboard_v1_modifiers(keyboard.get(), chord->modifiersDown, 0, 0, 0);
        pressed.press(chord->keys[last]);
    } // the keys go up, the last first
    // Until the compositor has passed every key on.
    if (wl_display_roundtrip(display) < 0)
        return ports::KeystrokeFailure::Unavailable;
    return {};
}

} // namespace parlevo::wayland
