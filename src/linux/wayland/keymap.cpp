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

std::optional<KeyChord> chordOf(xkb_keymap* keymap, std::initializer_list<xkb_keysym_t> modifiers, xkb_keysym_t key)
{
    const std::unique_ptr<xkb_state, XkbStateFree> state(xkb_state_new(keymap));
    if (!state)
        return std::nullopt;
    KeyChord chord{{}, 0};
    for (const xkb_keysym_t symbol : modifiers) {
        const auto code = keyFor(keymap, symbol);
        if (!code)
            return std::nullopt;
        xkb_state_update_key(state.get(), *code, XKB_KEY_DOWN);
        chord.keys.push_back(*code - kEvdevOffset);
    }
    const auto code = keyFor(keymap, key);
    if (!code)
        return std::nullopt;
    chord.keys.push_back(*code - kEvdevOffset);
    chord.modifiersDown = xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED);
    // A "modifier" that sets no modifier bit would send the bare key.
    if (modifiers.size() > 0 && chord.modifiersDown == 0)
        return std::nullopt;
    return chord;
}

std::optional<KeyChord> copyKeysOf(xkb_keymap* keymap)
{
    return chordOf(keymap, {XKB_KEY_Control_L}, XKB_KEY_Insert);
}

} // namespace parlevo::wayland
