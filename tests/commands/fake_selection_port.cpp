#include "fake_selection_port.hpp"

#include <sstream>

#include <gtest/gtest.h>

namespace parlevo::fakes {
namespace {

std::string hex(std::uint64_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

} // namespace

using platform::AttributeCopy;
using platform::AttributeError;
using platform::kNoObject;
using platform::ObjectRef;

std::string describe(ObjectRef ref)
{
    return ref == kNoObject ? "none" : "#" + std::to_string(static_cast<std::uintptr_t>(ref));
}

FakeSelectionPort::FakeSelectionPort()
    : FakeSelectionPort(Script{})
{
}

FakeSelectionPort::FakeSelectionPort(Script script)
    : script_(std::move(script))
{
}

FakeSelectionPort::~FakeSelectionPort()
{
    for (const auto& leaked : unreleased())
        ADD_FAILURE() << "object " << leaked << " was never released";
}

std::vector<std::string> FakeSelectionPort::callsWithoutReleases() const
{
    std::vector<std::string> kept;
    for (const auto& call : calls_)
        if (!call.starts_with("release("))
            kept.push_back(call);
    return kept;
}

std::vector<std::string> FakeSelectionPort::unreleased() const
{
    std::vector<std::string> left;
    for (const auto& [ref, object] : objects_)
        if (!object.released)
            left.push_back(describe(static_cast<ObjectRef>(ref)));
    return left;
}

ObjectRef FakeSelectionPort::add(Kind kind, std::string label, std::uint64_t flags)
{
    const auto ref = next_++;
    objects_.emplace(ref, Object{kind, std::move(label), flags});
    return static_cast<ObjectRef>(ref);
}

FakeSelectionPort::Object* FakeSelectionPort::use(ObjectRef ref, Kind kind, const char* call)
{
    const auto found = objects_.find(static_cast<std::uintptr_t>(ref));
    if (found == objects_.end()) {
        ADD_FAILURE() << call << " was given " << describe(ref) << ", which the port never handed out";
        return nullptr;
    }
    if (found->second.released) {
        ADD_FAILURE() << call << " was given " << describe(ref) << " after its release";
        return nullptr;
    }
    if (found->second.kind != kind) {
        ADD_FAILURE() << call << " was given " << describe(ref) << ", an object of another kind";
        return nullptr;
    }
    return &found->second;
}

ObjectRef FakeSelectionPort::createSystemWideElement()
{
    const auto ref = script_.systemWide ? add(Kind::SystemWide, "system-wide") : kNoObject;
    record("createSystemWideElement() -> " + describe(ref));
    return ref;
}

ObjectRef FakeSelectionPort::createString(std::string_view utf8)
{
    const auto ref = script_.attributeNames ? add(Kind::Name, std::string(utf8)) : kNoObject;
    record("createString(" + std::string(utf8) + ") -> " + describe(ref));
    return ref;
}

AttributeCopy FakeSelectionPort::copyResult(AttributeError error, bool withValue, Kind kind)
{
    return {error, withValue ? add(kind, "") : kNoObject};
}

AttributeCopy FakeSelectionPort::copyAttributeValue(ObjectRef element, ObjectRef attribute)
{
    const auto* name = use(attribute, Kind::Name, "copyAttributeValue");
    const std::string attributeName = name ? name->label : "?";
    AttributeCopy result{AttributeError::AttributeUnsupported, kNoObject};
    if (attributeName == "AXFocusedUIElement" && use(element, Kind::SystemWide, "copyAttributeValue")) {
        result = copyResult(script_.focusedError, script_.focusedValue, Kind::Focused);
    } else if (attributeName == "AXSelectedText" && use(element, Kind::Focused, "copyAttributeValue")) {
        if (script_.whileReadingText)
            script_.whileReadingText();
        result = copyResult(script_.textError, script_.textValue, Kind::Text);
    }
    record("copyAttributeValue(" + describe(element) + ", " + attributeName + ") -> "
        + std::to_string(static_cast<int>(result.error)) + " " + describe(result.value));
    return result;
}

std::optional<std::string> FakeSelectionPort::stringBytes(ObjectRef value)
{
    record("stringBytes(" + describe(value) + ")");
    if (!use(value, Kind::Text, "stringBytes"))
        return std::nullopt;
    return script_.text;
}

ObjectRef FakeSelectionPort::createEventSource(int sourceState)
{
    const auto ref = script_.eventSource ? add(Kind::Source, "") : kNoObject;
    record("createEventSource(" + std::to_string(sourceState) + ") -> " + describe(ref));
    return ref;
}

ObjectRef FakeSelectionPort::createKeyboardEvent(ObjectRef source, std::uint16_t virtualKey, bool keyDown)
{
    use(source, Kind::Source, "createKeyboardEvent");
    const bool probe = virtualKey == 0xFFFF;
    const bool made = probe ? script_.probeEvent : keyDown ? script_.keyDownEvent : script_.keyUpEvent;
    const auto ref = made ? add(Kind::Event, keyDown ? "down" : "up", script_.createdFlags) : kNoObject;
    record("createKeyboardEvent(" + describe(source) + ", " + std::to_string(virtualKey) + ", "
        + (keyDown ? "down" : "up") + ") -> " + describe(ref));
    return ref;
}

void FakeSelectionPort::setEventFlags(ObjectRef event, std::uint64_t flags)
{
    record("setEventFlags(" + describe(event) + ", " + hex(flags) + ")");
    if (auto* object = use(event, Kind::Event, "setEventFlags"))
        object->flags = flags;
}

void FakeSelectionPort::postEvent(int tapLocation, ObjectRef event)
{
    const auto* object = use(event, Kind::Event, "postEvent");
    record("postEvent(" + std::to_string(tapLocation) + ", " + describe(event) + " " + (object ? object->label : "?")
        + " flags " + hex(object ? object->flags : 0) + ")");
}

void FakeSelectionPort::sleep(std::chrono::milliseconds duration)
{
    record("sleep(" + std::to_string(duration.count()) + "ms)");
}

void FakeSelectionPort::release(ObjectRef object)
{
    record("release(" + describe(object) + ")");
    if (object == kNoObject) {
        ADD_FAILURE() << "release() was given no object";
        return;
    }
    const auto found = objects_.find(static_cast<std::uintptr_t>(object));
    if (found == objects_.end())
        ADD_FAILURE() << "release() was given " << describe(object) << ", which the port never handed out";
    else if (found->second.released)
        ADD_FAILURE() << describe(object) << " was released twice";
    else
        found->second.released = true;
}

platform::SettingsOpening FakeSelectionPort::openAccessibilitySettings()
{
    record("openAccessibilitySettings()");
    return script_.settings;
}

} // namespace parlevo::fakes
