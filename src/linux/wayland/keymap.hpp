#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

// The keys of the copy keystroke, Ctrl+Insert, as evdev key codes (what a
// virtual keyboard sends), and the modifier state with Control down.
struct CopyKeys {
    std::uint32_t control;
    std::uint32_t insert;
    std::uint32_t controlDown; // depressed modifiers, in this keymap's bits
};
std::optional<CopyKeys> copyKeysOf(xkb_keymap* keymap);

} // namespace parlevo::wayland
