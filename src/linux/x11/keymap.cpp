#include "linux/x11/keymap.hpp"

#include <algorithm>
#include <array>

#include "linux/x11/display.hpp"

namespace parlevo::x11 {
namespace {

std::array<char, 32> keymap(Display* display)
{
    std::array<char, 32> keys{};
    XQueryKeymap(display, keys.data());
    return keys;
}

bool isDown(const std::array<char, 32>& keys, KeyCode key)
{
    return key != 0 && (keys[key / 8] & (1 << (key % 8))) != 0;
}

} // namespace

bool keyIsDown(Display* display, KeyCode key)
{
    return isDown(keymap(display), key);
}

bool anyKeyIsDown(Display* display)
{
    const auto keys = keymap(display);
    return std::ranges::any_of(keys, [](char byte) { return byte != 0; });
}

std::vector<KeyCode> heldModifierKeys(Display* display)
{
    const auto keys = keymap(display);
    const ModifierMapPtr map(XGetModifierMapping(display));
    std::vector<KeyCode> held;
    if (!map)
        return held;
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        const KeyCode key = map->modifiermap[i];
        if (isDown(keys, key) && std::ranges::find(held, key) == held.end())
            held.push_back(key);
    }
    return held;
}

} // namespace parlevo::x11
