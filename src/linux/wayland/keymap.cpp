#include "linux/wayland/keymap.hpp"

#include <cstdlib>

namespace parlevo::wayland {
namespace {

// XKB numbers keys 8 above the kernel's codes.
constexpr xkb_keycode_t kEvdevOffset = 8;

struct XkbStateFree {
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
};

using XkbContextPtr = std::unique_ptr<xkb_context, XkbContextFree>;

XkbContextPtr newContext()
{
    return XkbContextPtr(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
}

// The first key that types `symbol` with no modifier in the first layout.
std::optional<xkb_keycode_t> keyFor(xkb_keymap* keymap, xkb_keysym_t symbol)
{
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap); ++key) {
        const xkb_keysym_t* symbols = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, key, 0, 0, &symbols);
        for (int i = 0; i < count; ++i) {
            if (symbols[i] == symbol)
                return key;
        }
    }
    return std::nullopt;
}

} // namespace

XkbKeymapPtr keymapFromText(const std::string& text)
{
    const auto context = newContext();
    if (!context)
        return nullptr;
    return XkbKeymapPtr(xkb_keymap_new_from_buffer(
        context.get(), text.data(), text.size(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

XkbKeymapPtr defaultKeymap()
{
    const auto context = newContext();
    if (!context)
        return nullptr;
    return XkbKeymapPtr(xkb_keymap_new_from_names(context.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

std::string keymapText(xkb_keymap* keymap)
{
    const std::unique_ptr<char, decltype(&std::free)> text(
        xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1), &std::free);
    return text ? std::string(text.get()) : std::string();
}

std::optional<CopyKeys> copyKeysOf(xkb_keymap* keymap)
{
    const auto control = keyFor(keymap, XKB_KEY_Control_L);
    const auto insert = keyFor(keymap, XKB_KEY_Insert);
    if (!control || !insert)
        return std::nullopt;
    const std::unique_ptr<xkb_state, XkbStateFree> state(xkb_state_new(keymap));
    if (!state)
        return std::nullopt;
    xkb_state_update_key(state.get(), *control, XKB_KEY_DOWN);
    const auto controlDown = xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED);
    if (controlDown == 0)
        return std::nullopt;
    return CopyKeys{*control - kEvdevOffset, *insert - kEvdevOffset, controlDown};
}

} // namespace parlevo::wayland
