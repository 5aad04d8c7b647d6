// A virtual keyboard and pointer for the Wayland end-to-end tests, alive for as
// long as the tool runs: the headless seat has no keyboard until one exists.
// Reads one command a line from stdin and answers "ok" once the compositor has
// handled it, or "error MESSAGE". Says "ready" first.
//
//   key MOD+...+KEYSYM      e.g. key ctrl+c, key ctrl+shift+g, key shift+Left, key ctrl+plus
//   type TEXT               types TEXT (US keymap characters), pressing Shift where one needs it
//   move X Y                moves the pointer to X,Y of the output
//   click [COUNT]           left clicks COUNT times (2: a double click)
//   down | up               presses or releases the left button (drags)
//
// Modifiers are pressed as keys of their own, and the modifier state is sent
// before the key they modify.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

template <auto Free> struct Deleter {
    template <typename T> void operator()(T* object) const { Free(object); }
};
template <typename T, auto Free> using Owned = std::unique_ptr<T, Deleter<Free>>;

using Display = Owned<wl_display, wl_display_disconnect>;
using Registry = Owned<wl_registry, wl_registry_destroy>;
using Seat = Owned<wl_seat, wl_seat_destroy>;
using Output = Owned<wl_output, wl_output_destroy>;
using KeyboardManager = Owned<zwp_virtual_keyboard_manager_v1, zwp_virtual_keyboard_manager_v1_destroy>;
using Keyboard = Owned<zwp_virtual_keyboard_v1, zwp_virtual_keyboard_v1_destroy>;
using PointerManager = Owned<zwlr_virtual_pointer_manager_v1, zwlr_virtual_pointer_manager_v1_destroy>;
using Pointer = Owned<zwlr_virtual_pointer_v1, zwlr_virtual_pointer_v1_destroy>;
using XkbContext = Owned<xkb_context, xkb_context_unref>;
using XkbKeymap = Owned<xkb_keymap, xkb_keymap_unref>;
using XkbState = Owned<xkb_state, xkb_state_unref>;

struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int value) : fd(value) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd >= 0)
            close(fd);
    }
};

struct Globals {
    Seat seat;
    Output output;
    KeyboardManager keyboardManager;
    PointerManager pointerManager;
    uint32_t pointerManagerVersion = 0;
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
};

void onOutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t)
{
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        auto& globals = *static_cast<Globals*>(data);
        globals.outputWidth = width;
        globals.outputHeight = height;
    }
}

const wl_output_listener kOutputListener = {
    .geometry = [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {},
    .mode = onOutputMode,
    .done = [](void*, wl_output*) {},
    .scale = [](void*, wl_output*, int32_t) {},
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto& globals = *static_cast<Globals*>(data);
    const std::string_view which = interface;
    if (which == wl_seat_interface.name && !globals.seat) {
        globals.seat.reset(static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1)));
    } else if (which == wl_output_interface.name && !globals.output) {
        globals.output.reset(static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min<uint32_t>(version, 4))));
        wl_output_add_listener(globals.output.get(), &kOutputListener, &globals);
    } else if (which == zwp_virtual_keyboard_manager_v1_interface.name) {
        globals.keyboardManager.reset(static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1)));
    } else if (which == zwlr_virtual_pointer_manager_v1_interface.name) {
        globals.pointerManagerVersion = std::min<uint32_t>(version, 2);
        globals.pointerManager.reset(static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, globals.pointerManagerVersion)));
    }
}

const wl_registry_listener kRegistryListener = {
    .global = onGlobal,
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

using Result = std::expected<void, std::string>;

class Input {
public:
    static std::expected<std::unique_ptr<Input>, std::string> connect()
    {
        auto input = std::unique_ptr<Input>(new Input);
        if (auto made = input->setUp(); !made)
            return std::unexpected(made.error());
        return input;
    }

    Result run(const std::string& line)
    {
        std::istringstream words(line);
        std::string command;
        words >> command;
        Result result;
        if (command == "key") {
            std::string combination;
            words >> combination;
            result = key(combination);
        } else if (command == "type") {
            // Everything after "type ", spaces included.
            result = type(line.size() > 5 ? line.substr(5) : std::string());
        } else if (command == "move") {
            int x = -1;
            int y = -1;
            words >> x >> y;
            result = move(x, y);
        } else if (command == "click") {
            int count = 1;
            if (!(words >> count))
                count = 1;
            result = click(count);
        } else if (command == "down" || command == "up") {
            button(command == "down");
        } else {
            result = std::unexpected("unknown command: " + command);
        }
        if (!result)
            return result;
        if (wl_display_roundtrip(display_.get()) < 0)
            return std::unexpected(std::string("the compositor closed the connection: ") + std::strerror(errno));
        return {};
    }

private:
    Input() = default;

    Result setUp()
    {
        display_.reset(wl_display_connect(nullptr));
        if (!display_)
            return std::unexpected("cannot connect to the Wayland display");
        registry_.reset(wl_display_get_registry(display_.get()));
        wl_registry_add_listener(registry_.get(), &kRegistryListener, &globals_);
        wl_display_roundtrip(display_.get());
        wl_display_roundtrip(display_.get()); // the output's mode
        if (!globals_.seat)
            return std::unexpected("the compositor offers no seat");
        if (!globals_.keyboardManager)
            return std::unexpected("the compositor offers no zwp_virtual_keyboard_manager_v1");
        if (!globals_.pointerManager)
            return std::unexpected("the compositor offers no zwlr_virtual_pointer_manager_v1");
        if (globals_.outputWidth <= 0 || globals_.outputHeight <= 0)
            return std::unexpected("the compositor has no output");

        if (auto loaded = loadKeymap(); !loaded)
            return loaded;
        keyboard_.reset(zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals_.keyboardManager.get(),
                                                                                 globals_.seat.get()));
        if (auto sent = sendKeymap(); !sent)
            return sent;
        pointer_.reset(globals_.pointerManagerVersion >= 2
                ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(
                      globals_.pointerManager.get(), globals_.seat.get(), globals_.output.get())
                : zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals_.pointerManager.get(),
                                                                         globals_.seat.get()));
        if (wl_display_roundtrip(display_.get()) < 0)
            return std::unexpected("the compositor refused the virtual devices");
        return {};
    }

    Result loadKeymap()
    {
        context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        if (!context_)
            return std::unexpected("cannot create an xkb context");
        const xkb_rule_names names = {.rules = nullptr, .model = nullptr, .layout = "us", .variant = nullptr,
                                      .options = nullptr};
        keymap_.reset(xkb_keymap_new_from_names(context_.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (!keymap_)
            return std::unexpected("cannot compile the us keymap");
        state_.reset(xkb_state_new(keymap_.get()));
        return {};
    }

    Result sendKeymap()
    {
        const std::unique_ptr<char, Deleter<free>> text(xkb_keymap_get_as_string(keymap_.get(), XKB_KEYMAP_FORMAT_TEXT_V1));
        const size_t size = std::strlen(text.get()) + 1;
        FileDescriptor file(memfd_create("wl-input-keymap", MFD_CLOEXEC));
        if (file.fd < 0)
            return std::unexpected(std::string("memfd_create: ") + std::strerror(errno));
        for (size_t written = 0; written < size;) {
            const ssize_t count = write(file.fd, text.get() + written, size - written);
            if (count < 0)
                return std::unexpected(std::string("writing the keymap: ") + std::strerror(errno));
            written += static_cast<size_t>(count);
        }
        zwp_virtual_keyboard_v1_keymap(keyboard_.get(), WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, file.fd,
                                       static_cast<uint32_t>(size));
        return {};
    }

    // Event times: real milliseconds, never going back, and a few apart within one gesture so a
    // double click stays one however loaded the machine is.
    uint32_t now()
    {
        const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
        time_ = std::max<uint32_t>(static_cast<uint32_t>(real), time_ + 1);
        return time_;
    }
    uint32_t next() { return ++time_; }

    struct Stroke {
        xkb_keycode_t keycode;
        bool shifted;
    };

    std::optional<Stroke> strokeFor(xkb_keysym_t keysym) const
    {
        std::optional<Stroke> found;
        const auto look = [&](xkb_keycode_t keycode) {
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_.get(), keycode, 0);
            for (xkb_level_index_t level = 0; level < std::min<xkb_level_index_t>(levels, 2); ++level) {
                const xkb_keysym_t* syms = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(keymap_.get(), keycode, 0, level, &syms);
                for (int i = 0; i < count; ++i) {
                    if (syms[i] == keysym && (!found || (found->shifted && level == 0)))
                        found = Stroke{keycode, level == 1};
                }
            }
        };
        for (xkb_keycode_t keycode = xkb_keymap_min_keycode(keymap_.get());
             keycode <= xkb_keymap_max_keycode(keymap_.get()); ++keycode)
            look(keycode);
        return found;
    }

    void sendKey(xkb_keycode_t keycode, bool pressed, uint32_t time)
    {
        // Keep our state as the compositor's, so the modifier state sent matches the keys down.
        xkb_state_update_key(state_.get(), keycode, pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
        const auto mods = [&](xkb_state_component component) {
            return xkb_state_serialize_mods(state_.get(), component);
        };
        const bool isModifier = isModifierKey(keycode);
        if (isModifier && pressed)
            zwp_virtual_keyboard_v1_key(keyboard_.get(), time, keycode - 8, WL_KEYBOARD_KEY_STATE_PRESSED);
        if (isModifier)
            zwp_virtual_keyboard_v1_modifiers(keyboard_.get(), mods(XKB_STATE_MODS_DEPRESSED),
                                              mods(XKB_STATE_MODS_LATCHED), mods(XKB_STATE_MODS_LOCKED),
                                              xkb_state_serialize_layout(state_.get(), XKB_STATE_LAYOUT_EFFECTIVE));
        if (!isModifier || !pressed)
            zwp_virtual_keyboard_v1_key(keyboard_.get(), time, keycode - 8,
                                        pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    }

    bool isModifierKey(xkb_keycode_t keycode) const
    {
        const xkb_keysym_t* syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap_.get(), keycode, 0, 0, &syms);
        for (int i = 0; i < count; ++i) {
            if (syms[i] >= XKB_KEY_Shift_L && syms[i] <= XKB_KEY_Hyper_R)
                return true;
        }
        return false;
    }

    std::expected<xkb_keycode_t, std::string> keycodeOf(const std::string& name) const
    {
        static const std::pair<const char*, const char*> kModifiers[] = {
            {"ctrl", "Control_L"}, {"control", "Control_L"}, {"shift", "Shift_L"},
            {"alt", "Alt_L"},      {"super", "Super_L"},     {"logo", "Super_L"},
        };
        std::string keysymName = name;
        for (const auto& [alias, real] : kModifiers) {
            if (strcasecmp(alias, name.c_str()) == 0)
                keysymName = real;
        }
        xkb_keysym_t keysym = xkb_keysym_from_name(keysymName.c_str(), XKB_KEYSYM_NO_FLAGS);
        if (keysym == XKB_KEY_NoSymbol)
            keysym = xkb_keysym_from_name(keysymName.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
        if (keysym == XKB_KEY_NoSymbol)
            return std::unexpected("unknown key: " + name);
        const auto stroke = strokeFor(keysym);
        if (!stroke)
            return std::unexpected("no key in the keymap gives " + name);
        return stroke->keycode;
    }

    Result key(const std::string& combination)
    {
        if (combination.empty())
            return std::unexpected("key needs a key, e.g. ctrl+c");
        std::vector<xkb_keycode_t> keycodes;
        size_t start = 0;
        while (start <= combination.size()) {
            const size_t plus = combination.find('+', start);
            const std::string part = combination.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
            auto keycode = keycodeOf(part);
            if (!keycode)
                return std::unexpected(keycode.error());
            keycodes.push_back(*keycode);
            if (plus == std::string::npos)
                break;
            start = plus + 1;
        }
        const uint32_t time = now();
        for (const auto keycode : keycodes)
            sendKey(keycode, true, time);
        for (auto keycode = keycodes.rbegin(); keycode != keycodes.rend(); ++keycode)
            sendKey(*keycode, false, next());
        return {};
    }

    Result type(const std::string& text)
    {
        const auto shift = keycodeOf("Shift_L");
        if (!shift)
            return std::unexpected(shift.error());
        std::vector<Stroke> strokes;
        for (size_t i = 0; i < text.size();) {
            // One UTF-8 character.
            const auto byte = static_cast<unsigned char>(text[i]);
            const size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            uint32_t codepoint = length == 1 ? byte : byte & (0x3F >> (length - 1));
            for (size_t k = 1; k < length && i + k < text.size(); ++k)
                codepoint = (codepoint << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            const auto stroke = strokeFor(codepoint == '\n' ? XKB_KEY_Return : xkb_utf32_to_keysym(codepoint));
            if (!stroke)
                return std::unexpected("no key in the keymap types " + text.substr(i, length));
            strokes.push_back(*stroke);
            i += length;
        }
        now();
        for (const auto& stroke : strokes) {
            if (stroke.shifted)
                sendKey(*shift, true, next());
            sendKey(stroke.keycode, true, next());
            sendKey(stroke.keycode, false, next());
            if (stroke.shifted)
                sendKey(*shift, false, next());
        }
        return {};
    }

    Result move(int x, int y)
    {
        if (x < 0 || y < 0 || x >= globals_.outputWidth || y >= globals_.outputHeight)
            return std::unexpected("move needs X Y inside the output of " + std::to_string(globals_.outputWidth) + "x"
                                   + std::to_string(globals_.outputHeight));
        zwlr_virtual_pointer_v1_motion_absolute(pointer_.get(), now(), static_cast<uint32_t>(x),
                                                static_cast<uint32_t>(y), static_cast<uint32_t>(globals_.outputWidth),
                                                static_cast<uint32_t>(globals_.outputHeight));
        zwlr_virtual_pointer_v1_frame(pointer_.get());
        return {};
    }

    void button(bool pressed, std::optional<uint32_t> time = std::nullopt)
    {
        zwlr_virtual_pointer_v1_button(pointer_.get(), time ? *time : now(), BTN_LEFT,
                                       pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer_.get());
    }

    Result click(int count)
    {
        if (count < 1 || count > 3)
            return std::unexpected("click counts 1 to 3");
        now();
        for (int i = 0; i < count; ++i) {
            button(true, next());
            button(false, next());
        }
        return {};
    }

    Display display_;
    Registry registry_;
    Globals globals_;
    XkbContext context_;
    XkbKeymap keymap_;
    XkbState state_;
    Keyboard keyboard_;
    Pointer pointer_;
    uint32_t time_ = 0;
};

} // namespace

int main()
{
    auto input = Input::connect();
    if (!input) {
        std::printf("error %s\n", input.error().c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        if (line.empty())
            continue;
        const auto result = (*input)->run(line);
        if (result)
            std::printf("ok\n");
        else
            std::printf("error %s\n", result.error().c_str());
        std::fflush(stdout);
        if (!result && result.error().starts_with("the compositor closed"))
            return 1;
    }
    return 0;
}
