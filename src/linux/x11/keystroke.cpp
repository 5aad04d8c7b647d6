#include "linux/x11/keystroke.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "linux/x11/display.hpp"
#include "linux/x11/keymap.hpp"

namespace parlevo::x11 {
namespace {

using namespace std::chrono_literals;

// How long the user gets to let go of the modifiers still held from the
// shortcut, and the gap between the copy key going down and up.
constexpr auto kModifierBound = 500ms;
constexpr auto kKeyGap = 1ms;

bool hasXTest(Display* display)
{
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) == True;
}

// Waits up to `bound` for the user to let go of the shortcut's keys; modifiers
// still down then are released through XTest and stay released. A Shift still
// held from the shortcut would otherwise turn the keystroke into another one,
// and while the shortcut's own key is down its grab takes every key typed.
void letGoOfModifiers(Display* display, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (anyKeyIsDown(display) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    for (const KeyCode key : heldModifierKeys(display))
        XTestFakeKeyEvent(display, key, False, CurrentTime);
    XSync(display, False);
}

// Keys pressed through XTest, lifted again however the keystroke ends.
class PressedKeys {
public:
    explicit PressedKeys(Display* display)
        : display_(display)
    {
    }
    ~PressedKeys()
    {
        for (auto key = down_.rbegin(); key != down_.rend(); ++key)
            XTestFakeKeyEvent(display_, *key, False, CurrentTime);
        XSync(display_, False);
    }
    PressedKeys(const PressedKeys&) = delete;
    PressedKeys& operator=(const PressedKeys&) = delete;

    void press(KeyCode key)
    {
        XTestFakeKeyEvent(display_, key, True, CurrentTime);
        down_.push_back(key);
    }

private:
    Display* display_;
    std::vector<KeyCode> down_;
};

} // namespace

bool XTestKeystrokeSender::available()
{
    const auto display = openDisplay();
    return display && hasXTest(display.get());
}

Result<void, ports::KeystrokeFailure> XTestKeystrokeSender::sendCopy()
{
    return sendChord({XK_Control_L}, XK_Insert);
}

Result<void, ports::KeystrokeFailure> XTestKeystrokeSender::sendPaste(ports::PasteKeystroke keystroke)
{
    if (keystroke == ports::PasteKeystroke::ControlShiftV)
        return sendChord({XK_Control_L, XK_Shift_L}, XK_v);
    return sendChord({XK_Control_L}, XK_v);
}

Result<void, ports::KeystrokeFailure> XTestKeystrokeSender::sendChord(std::initializer_list<KeySym> modifiers, KeySym key)
{
    const auto display = openDisplay();
    if (!display || !hasXTest(display.get()))
        return ports::KeystrokeFailure::Unavailable;
    Display* x = display.get();
    // Every key is known before any goes down, so nothing is left half pressed.
    std::vector<KeyCode> codes;
    for (const KeySym symbol : modifiers)
        codes.push_back(XKeysymToKeycode(x, symbol));
    codes.push_back(XKeysymToKeycode(x, key));
    if (std::ranges::find(codes, KeyCode{0}) != codes.end())
        return ports::KeystrokeFailure::NoCopyKey;

    letGoOfModifiers(x, kModifierBound);
    PressedKeys keys(x);
    for (const KeyCode code : codes)
        keys.press(code);
    XSync(x, False);
    std::this_thread::sleep_for(kKeyGap);
    return {}; // the keys go up, the last first, as `keys` goes
}

} // namespace parlevo::x11
