#include <chrono>
#include <cstdint>

#include "commands/commands.hpp"
#include "commands/port_object.hpp"
#include "ipc/json_text.hpp"

namespace parlevo::commands {
namespace {

using namespace std::chrono_literals;
using platform::AttributeError;

constexpr int kHidSystemState = 1;
constexpr int kHidEventTap = 0;
constexpr std::uint16_t kVirtualKeyC = 8;

} // namespace

Answer getSelectedText(platform::SelectionPort& port)
{
    const PortObject systemWide(port, port.createSystemWideElement());
    if (!systemWide)
        return Failure{"Failed to get system-wide element"};

    const PortObject focusedAttribute(port, port.createString("AXFocusedUIElement"));
    const PortObject selectedTextAttribute(port, port.createString("AXSelectedText"));

    if (!focusedAttribute)
        return Failure{"Failed to get focused element"};
    const auto focusedCopy = port.copyAttributeValue(systemWide.get(), focusedAttribute.get());
    const PortObject focused(port, focusedCopy.value);
    if (focusedCopy.error != AttributeError::Ok || !focused)
        return Failure{"Failed to get focused element"};

    if (!selectedTextAttribute)
        return Failure{"No text selected"};
    const auto textCopy = port.copyAttributeValue(focused.get(), selectedTextAttribute.get());
    const PortObject text(port, textCopy.value);
    if (textCopy.error == AttributeError::ValueTooLarge)
        return Failure{"The selected text is too large"};
    if (textCopy.error != AttributeError::Ok || !text)
        return Failure{"No text selected"};

    // A value that is not text, or not UTF-8 in full, is no usable selection.
    auto bytes = port.stringBytes(text.get());
    if (!bytes)
        return Failure{"No text selected"};
    auto value = ipc::utf8String(std::move(*bytes));
    if (!value)
        return Failure{"No text selected"};
    if (value->get_ref<const std::string&>().empty())
        return Failure{"Selected text is empty"};
    return std::move(*value);
}

Answer simulateCopy(platform::SelectionPort& port)
{
    const PortObject source(port, port.createEventSource(kHidSystemState));
    if (!source)
        return Failure{"Failed to create event source. Please grant Accessibility permission."};

    const PortObject keyDown(port, port.createKeyboardEvent(source.get(), kVirtualKeyC, true));
    if (!keyDown)
        return Failure{"Failed to create keyboard event"};
    port.setEventFlags(keyDown.get(), platform::kFlagCommand);

    // Both events exist before either is posted, so a key-up that cannot be made
    // never leaves the key held down.
    const PortObject keyUp(port, port.createKeyboardEvent(source.get(), kVirtualKeyC, false));
    if (!keyUp)
        return Failure{"Failed to create key up event"};

    port.postEvent(kHidEventTap, keyDown.get());
    port.sleep(1ms);
    port.postEvent(kHidEventTap, keyUp.get());
    port.sleep(100ms);
    return nullptr;
}

Answer checkAccessibilityPermission(platform::SelectionPort& port)
{
    constexpr std::uint16_t kNoRealKey = 0xFFFF;
    const PortObject source(port, port.createEventSource(kHidSystemState));
    if (!source)
        return false;
    const PortObject probe(port, port.createKeyboardEvent(source.get(), kNoRealKey, false));
    return static_cast<bool>(probe);
}

Answer requestAccessibilityPermission(platform::SelectionPort& port)
{
    auto opening = port.openAccessibilitySettings();
    switch (opening.result) {
    case platform::SettingsOpening::Result::Done:
        return nullptr;
    case platform::SettingsOpening::Result::SystemError:
        return Failure{std::move(opening.systemError)};
    case platform::SettingsOpening::Result::Unsuccessful:
        break;
    }
    return Failure{"Failed to open System Settings"};
}

} // namespace parlevo::commands
