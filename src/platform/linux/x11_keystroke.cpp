#include "platform/linux/x11_keystroke.hpp"

#include <algorithm>
#include <array>
#include <thread>

#include <X11/extensions/XTest.h>

#include "platform/linux/x11_support.hpp"

namespace parlevo::platform::x11 {

bool hasXTest(Display* display)
{
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) == True;
}

std::vector<KeyCode> heldModifierKeys(Display* display)
{
    std::array<char, 32> keys{};
    XQueryKeymap(display, keys.data());
    const ModifierMapPtr map(XGetModifierMapping(display));
    std::vector<KeyCode> held;
    if (!map)
        return held;
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        const KeyCode key = map->modifiermap[i];
        const bool down = key != 0 && (keys[key / 8] & (1 << (key % 8))) != 0;
        if (down && std::ranges::find(held, key) == held.end())
            held.push_back(key);
    }
    return held;
}

void letGoOfModifiers(Display* display, std::chrono::milliseconds bound)
{
    using namespace std::chrono;
    constexpr auto kLook = 10ms;
    const auto deadline = steady_clock::now() + bound;
    auto held = heldModifierKeys(display);
    while (!held.empty() && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kLook);
        held = heldModifierKeys(display);
    }
    for (const KeyCode key : held)
        XTestFakeKeyEvent(display, key, False, CurrentTime);
    XSync(display, False);
}

void fakeKey(Display* display, KeyCode key, bool down)
{
    XTestFakeKeyEvent(display, key, down ? True : False, CurrentTime);
}

} // namespace parlevo::platform::x11
