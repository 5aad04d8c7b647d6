#include <algorithm>
#include <map>
#include <thread>
#include <variant>
#include <vector>

#include <X11/keysym.h>

#include "platform/linux/x11_keystroke.hpp"
#include "platform/linux/x11_primary.hpp"
#include "platform/linux/x11_support.hpp"
#include "platform/selection_port.hpp"

namespace parlevo::platform {
namespace {

using namespace std::chrono_literals;

// How long the owner of PRIMARY gets for its whole answer, and the user for
// letting go of the shortcut's modifiers.
constexpr auto kReadBound = 5000ms;
constexpr auto kModifierBound = 500ms;

// The model's C key. Posted with the Command flag it is the copy keystroke,
// which X11 applications know as Ctrl+Insert; Ctrl+C would interrupt a
// program in a terminal.
constexpr std::uint16_t kVirtualKeyC = 8;

struct SystemWide { };
struct FocusedWindow {
    Window window;
};
struct Text {
    std::string bytes;
};
struct Name {
    std::string utf8;
};
struct EventSource {
    std::vector<KeyCode> down; // keys this source holds, released with it
};
struct KeyEvent {
    ObjectRef source;
    KeyCode key; // 0: no real key, posting does nothing
    bool down;
    std::uint64_t flags = 0;
};
using Object = std::variant<SystemWide, FocusedWindow, Text, Name, EventSource, KeyEvent>;

class X11SelectionPort final : public SelectionPort {
public:
    ~X11SelectionPort() override
    {
        // Keys are never left down, even by a caller that did not release.
        for (auto& [ref, object] : objects_)
            if (auto* source = std::get_if<EventSource>(&object))
                liftKeys(*source);
    }

    ObjectRef createSystemWideElement() override
    {
        return display() ? add(SystemWide{}) : kNoObject;
    }

    ObjectRef createString(std::string_view utf8) override { return add(Name{std::string(utf8)}); }

    AttributeCopy copyAttributeValue(ObjectRef element, ObjectRef attribute) override
    {
        const auto* name = find<Name>(attribute);
        if (!name)
            return {AttributeError::Failure, kNoObject};
        if (find<SystemWide>(element) && name->utf8 == "AXFocusedUIElement") {
            const Window active = x11::activeWindow(display());
            if (active == None)
                return {AttributeError::ValueAbsent, kNoObject};
            return {AttributeError::Ok, add(FocusedWindow{active})};
        }
        if (const auto* focused = find<FocusedWindow>(element); focused && name->utf8 == "AXSelectedText") {
            const x11::ReadLimits limits{std::chrono::steady_clock::now() + kReadBound, kMaxSelectionBytes};
            auto read = x11::readPrimaryOf(display(), focused->window, limits);
            if (auto* bytes = std::get_if<std::string>(&read))
                return {AttributeError::Ok, add(Text{std::move(*bytes)})};
            switch (std::get<x11::SelectionMiss>(read)) {
            case x11::SelectionMiss::NoAnswer:
                return {AttributeError::CannotComplete, kNoObject};
            case x11::SelectionMiss::TooLarge:
                return {AttributeError::ValueTooLarge, kNoObject};
            case x11::SelectionMiss::NoOwner:
            case x11::SelectionMiss::OtherClient:
            case x11::SelectionMiss::Refused:
                break;
            }
            return {AttributeError::ValueAbsent, kNoObject};
        }
        return {AttributeError::AttributeUnsupported, kNoObject};
    }

    std::optional<std::string> stringBytes(ObjectRef value) override
    {
        if (const auto* text = find<Text>(value))
            return text->bytes;
        return std::nullopt;
    }

    ObjectRef createEventSource(int) override
    {
        return display() && x11::hasXTest(display()) ? add(EventSource{}) : kNoObject;
    }

    ObjectRef createKeyboardEvent(ObjectRef source, std::uint16_t virtualKey, bool keyDown) override
    {
        if (!find<EventSource>(source))
            return kNoObject;
        KeyCode key = 0;
        if (virtualKey == kVirtualKeyC) {
            key = XKeysymToKeycode(display(), XK_Insert);
            if (key == 0)
                return kNoObject;
        }
        return add(KeyEvent{source, key, keyDown});
    }

    void setEventFlags(ObjectRef event, std::uint64_t flags) override
    {
        if (auto* keyEvent = find<KeyEvent>(event))
            keyEvent->flags = flags;
    }

    void postEvent(int, ObjectRef event) override
    {
        const auto* keyEvent = find<KeyEvent>(event);
        auto* source = keyEvent ? find<EventSource>(keyEvent->source) : nullptr;
        if (!source || keyEvent->key == 0)
            return;
        Display* x = display();
        if (keyEvent->down) {
            // The target must see exactly the event's modifiers: a Shift still
            // held from the shortcut would turn the keystroke into another one.
            x11::letGoOfModifiers(x, kModifierBound);
            for (const KeySym modifier : modifierKeys(keyEvent->flags))
                press(*source, XKeysymToKeycode(x, modifier));
            press(*source, keyEvent->key);
        } else {
            lift(*source, keyEvent->key);
            liftKeys(*source);
        }
        XSync(x, False);
    }

    void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

    void release(ObjectRef object) override
    {
        const auto found = objects_.find(object);
        if (found == objects_.end())
            return;
        if (auto* source = std::get_if<EventSource>(&found->second))
            liftKeys(*source);
        objects_.erase(found);
    }

    SettingsOpening openAccessibilitySettings() override
    {
        // X11 lets every client of the display send synthetic input: there is
        // no grant to ask for and no settings pane to open. What can be missing
        // is the server's XTest extension, which no setting turns on.
        using Result = SettingsOpening::Result;
        if (!display())
            return {Result::SystemError, "Cannot connect to the X display"};
        if (!x11::hasXTest(display()))
            return {Result::SystemError,
                "The X server has no XTest extension, which Parlevo needs to send the copy keystroke; "
                "no setting can grant it"};
        return {Result::Done, {}};
    }

private:
    Display* display()
    {
        if (!triedDisplay_) {
            triedDisplay_ = true;
            display_ = x11::openDisplay();
        }
        return display_.get();
    }

    ObjectRef add(Object object)
    {
        const auto ref = static_cast<ObjectRef>(nextRef_++);
        objects_.emplace(ref, std::move(object));
        return ref;
    }

    template <typename T>
    T* find(ObjectRef ref)
    {
        const auto found = objects_.find(ref);
        return found == objects_.end() ? nullptr : std::get_if<T>(&found->second);
    }

    static std::vector<KeySym> modifierKeys(std::uint64_t flags)
    {
        std::vector<KeySym> keys;
        if (flags & (kFlagCommand | kFlagControl))
            keys.push_back(XK_Control_L);
        if (flags & kFlagShift)
            keys.push_back(XK_Shift_L);
        if (flags & kFlagAlternate)
            keys.push_back(XK_Alt_L);
        return keys;
    }

    void press(EventSource& source, KeyCode key)
    {
        if (key == 0)
            return;
        x11::fakeKey(display(), key, true);
        source.down.push_back(key);
    }

    void lift(EventSource& source, KeyCode key)
    {
        x11::fakeKey(display(), key, false);
        std::erase(source.down, key);
    }

    void liftKeys(EventSource& source)
    {
        if (source.down.empty())
            return;
        while (!source.down.empty())
            lift(source, source.down.back());
        XSync(display(), False);
    }

    x11::DisplayPtr display_;
    bool triedDisplay_ = false;
    std::map<ObjectRef, Object> objects_;
    std::uintptr_t nextRef_ = 1;
};

} // namespace

std::unique_ptr<SelectionPort> makeSelectionPort()
{
    return std::make_unique<X11SelectionPort>();
}

} // namespace parlevo::platform
