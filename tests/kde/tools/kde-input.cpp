// A keyboard and pointer for the KDE end-to-end tests, through KWin's
// fake-input protocol: KWin handles its events as those of a real device, so
// the desktop's own global shortcuts see them. KWin grants the protocol only to
// a program whose desktop file asks for it (tests/kde/session.sh writes one).
// Reads one command a line from stdin and answers "ok" once the compositor has
// handled it, or "error MESSAGE". Says "ready" first.
//
//   key MOD+...+KEYSYM      e.g. key ctrl+a, key ctrl+shift+g, key shift+End
//   type TEXT               types TEXT (US keymap characters), pressing Shift where one needs it
//   move X Y                moves the pointer to X,Y of the desktop
//   click [COUNT]           left clicks COUNT times (2: a double click)
//   down | up               presses or releases the left button (drags)
#include <linux/input-event-codes.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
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

#include "fake-input-client-protocol.h"

namespace {

template <auto Free> struct Deleter {
    template <typename T> void operator()(T* object) const { Free(object); }
};
template <typename T, auto Free> using Owned = std::unique_ptr<T, Deleter<Free>>;

using Display = Owned<wl_display, wl_display_disconnect>;
using Registry = Owned<wl_registry, wl_registry_destroy>;
using FakeInput = Owned<org_kde_kwin_fake_input, org_kde_kwin_fake_input_destroy>;
using XkbContext = Owned<xkb_context, xkb_context_unref>;
using XkbKeymap = Owned<xkb_keymap, xkb_keymap_unref>;

using Result = std::expected<void, std::string>;

// The fake-input states of a key or button.
constexpr std::uint32_t kReleased = 0;
constexpr std::uint32_t kPressed = 1;

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto& input = *static_cast<FakeInput*>(data);
    if (std::string_view(interface) == org_kde_kwin_fake_input_interface.name && !input && version >= 4)
        input.reset(static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4)));
}

const wl_registry_listener kRegistryListener = {
    .global = onGlobal,
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

struct Stroke {
    xkb_keycode_t keycode;
    bool shifted;
};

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
            org_kde_kwin_fake_input_button(input_.get(), BTN_LEFT, command == "down" ? kPressed : kReleased);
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
        wl_registry_add_listener(registry_.get(), &kRegistryListener, &input_);
        if (wl_display_roundtrip(display_.get()) < 0)
            return std::unexpected("the compositor closed the connection");
        if (!input_)
            return std::unexpected("the compositor offers this program no org_kde_kwin_fake_input (version 4): "
                                   "KWin grants it only to a program whose desktop file asks for it");
        org_kde_kwin_fake_input_authenticate(input_.get(), "Parlevo tests", "types and clicks for the tests");
        context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        const xkb_rule_names names = {.rules = nullptr, .model = nullptr, .layout = "us", .variant = nullptr,
                                      .options = nullptr};
        keymap_.reset(context_ ? xkb_keymap_new_from_names(context_.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr);
        if (!keymap_)
            return std::unexpected("cannot compile the us keymap");
        if (wl_display_roundtrip(display_.get()) < 0)
            return std::unexpected("the compositor refused the fake input");
        return {};
    }

    // The key that gives `keysym` in KWin's default (us) keymap, at the lowest level.
    std::optional<Stroke> strokeFor(xkb_keysym_t keysym) const
    {
        std::optional<Stroke> found;
        for (xkb_keycode_t keycode = xkb_keymap_min_keycode(keymap_.get());
             keycode <= xkb_keymap_max_keycode(keymap_.get()); ++keycode) {
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_.get(), keycode, 0);
            for (xkb_level_index_t level = 0; level < std::min<xkb_level_index_t>(levels, 2); ++level) {
                const xkb_keysym_t* syms = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(keymap_.get(), keycode, 0, level, &syms);
                for (int i = 0; i < count; ++i) {
                    if (syms[i] == keysym && (!found || (found->shifted && level == 0)))
                        found = Stroke{keycode, level == 1};
                }
            }
        }
        return found;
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

    // Fake input speaks the kernel's key numbers, XKB's less 8.
    void sendKey(xkb_keycode_t keycode, bool pressed)
    {
        org_kde_kwin_fake_input_keyboard_key(input_.get(), keycode - 8, pressed ? kPressed : kReleased);
    }

    Result key(const std::string& combination)
    {
        if (combination.empty())
            return std::unexpected("key needs a key, e.g. ctrl+c");
        std::vector<xkb_keycode_t> keycodes;
        std::istringstream parts(combination);
        for (std::string part; std::getline(parts, part, '+');) {
            auto keycode = keycodeOf(part);
            if (!keycode)
                return std::unexpected(keycode.error());
            keycodes.push_back(*keycode);
        }
        for (const auto keycode : keycodes)
            sendKey(keycode, true);
        for (auto keycode = keycodes.rbegin(); keycode != keycodes.rend(); ++keycode)
            sendKey(*keycode, false);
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
        for (const auto& stroke : strokes) {
            if (stroke.shifted)
                sendKey(*shift, true);
            sendKey(stroke.keycode, true);
            sendKey(stroke.keycode, false);
            if (stroke.shifted)
                sendKey(*shift, false);
        }
        return {};
    }

    Result move(int x, int y)
    {
        if (x < 0 || y < 0)
            return std::unexpected("move needs X Y on the desktop");
        org_kde_kwin_fake_input_pointer_motion_absolute(input_.get(), wl_fixed_from_int(x), wl_fixed_from_int(y));
        return {};
    }

    Result click(int count)
    {
        if (count < 1 || count > 3)
            return std::unexpected("click counts 1 to 3");
        for (int i = 0; i < count; ++i) {
            org_kde_kwin_fake_input_button(input_.get(), BTN_LEFT, kPressed);
            org_kde_kwin_fake_input_button(input_.get(), BTN_LEFT, kReleased);
        }
        return {};
    }

    Display display_;
    Registry registry_;
    FakeInput input_;
    XkbContext context_;
    XkbKeymap keymap_;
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
