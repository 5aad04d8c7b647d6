#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xkbcommon/xkbcommon.h>

namespace parlevo::wayland {

struct XkbContextFree {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct XkbKeymapFree {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
using XkbKeymapPtr = std::unique_ptr<xkb_keymap, XkbKeymapFree>;

// A keymap from its text (as a wl_keyboard.keymap carries it), or the user's
// default one (the XKB_DEFAULT_* variables, else the system's rules).
XkbKeymapPtr keymapFromText(const std::string& text);
XkbKeymapPtr defaultKeymap();
std::string keymapText(xkb_keymap* keymap);

// The keys of a keystroke, modifiers first, as evdev key codes (what a
// virtual keyboard sends), and the modifier state with those modifiers down.
struct KeyChord {
    std::vector<std::uint32_t> keys;
    std::uint32_t modifiersDown; // depressed modifiers, in this keymap's bits
};
std::optional<KeyChord> chordOf(xkb_keymap* keymap, std::initializer_list<xkb_keysym_t> modifiers, xkb_keysym_t key);

// The copy keystroke, Ctrl+Insert.
std::optional<KeyChord> copyKeysOf(xkb_keymap* keymap);

} // namespace parlevo::wayland
