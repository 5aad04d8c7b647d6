#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace parlevo::platform {

// An object the port created or copied for its caller, who must hand it back to
// release() exactly once.
enum class ObjectRef : std::uintptr_t {};
inline constexpr ObjectRef kNoObject{};

// Error codes of an attribute copy, numbered as the Accessibility API numbers them.
enum class AttributeError : int {
    Ok = 0,
    Failure = -25200,
    CannotComplete = -25204,
    AttributeUnsupported = -25205,
    ValueAbsent = -25212,
    // The host's own: the value is larger than it will carry to a view.
    ValueTooLarge = 1,
};

// Selected text is capped well above anything a view shows: a selection owner
// must not be able to fill the host's memory or the view's channel.
inline constexpr std::size_t kMaxSelectionBytes = std::size_t{8} << 20;

struct AttributeCopy {
    AttributeError error = AttributeError::Failure;
    ObjectRef value = kNoObject;
};

// Keyboard event flags, as the Quartz event services number them.
inline constexpr std::uint64_t kFlagShift = 0x20000;
inline constexpr std::uint64_t kFlagControl = 0x40000;
inline constexpr std::uint64_t kFlagAlternate = 0x80000;
inline constexpr std::uint64_t kFlagCommand = 0x100000;

// How opening the accessibility settings went.
struct SettingsOpening {
    // Done: the place was brought up, or the platform has nothing to grant.
    enum class Result { Done, Unsuccessful, SystemError };
    Result result = Result::Unsuccessful;
    std::string systemError; // the system's own text, for SystemError
};

// The accessibility and synthetic keyboard calls of the macOS model, so that the
// commands read the same on every platform. A port instance serves one command on
// one thread; it is not shared.
class SelectionPort {
public:
    virtual ~SelectionPort() = default;

    // The element that stands for the whole desktop.
    virtual ObjectRef createSystemWideElement() = 0;
    // A string object made from UTF-8 bytes (attribute names).
    virtual ObjectRef createString(std::string_view utf8) = 0;
    // The value of `attribute` (a string object) of `element`; the value is the
    // caller's to release.
    virtual AttributeCopy copyAttributeValue(ObjectRef element, ObjectRef attribute) = 0;
    // The bytes of a copied value, when it is a text value.
    virtual std::optional<std::string> stringBytes(ObjectRef value) = 0;

    virtual ObjectRef createEventSource(int sourceState) = 0;
    virtual ObjectRef createKeyboardEvent(ObjectRef source, std::uint16_t virtualKey, bool keyDown) = 0;
    virtual void setEventFlags(ObjectRef event, std::uint64_t flags) = 0;
    virtual void postEvent(int tapLocation, ObjectRef event) = 0;

    virtual void sleep(std::chrono::milliseconds duration) = 0;
    virtual void release(ObjectRef object) = 0;

    // Brings up the place where the user grants the accessibility permission,
    // and waits until that has been started.
    virtual SettingsOpening openAccessibilitySettings() = 0;
};

// The port of the platform the host runs on.
std::unique_ptr<SelectionPort> makeSelectionPort();

} // namespace parlevo::platform
