#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/selection_port.hpp"

namespace parlevo::fakes {

struct FakePortScript {
    bool systemWide = true;
    bool attributeNames = true;
    platform::AttributeError focusedError = platform::AttributeError::Ok;
    bool focusedValue = true;
    platform::AttributeError textError = platform::AttributeError::Ok;
    bool textValue = true;
    std::optional<std::string> text = std::string("selected words"); // none: the value is not text
    std::function<void()> whileReadingText;

    bool eventSource = true;
    bool keyDownEvent = true;
    bool keyUpEvent = true;
    bool probeEvent = true;
    // What new events carry, as a HID-state source stamps them while Shift is held.
    std::uint64_t createdFlags = platform::kFlagShift;

    platform::SettingsOpening settings{platform::SettingsOpening::Result::Done, {}};
};

// A port that plays a script, records every call, object and sleep, and fails
// the test when an object is used after release, released twice, released
// while none, or never released.
class FakeSelectionPort : public platform::SelectionPort {
public:
    using Script = FakePortScript;

    FakeSelectionPort();
    explicit FakeSelectionPort(Script script);
    ~FakeSelectionPort() override;

    // Every call in order, e.g. "createKeyboardEvent(#1, 8, down) -> #2".
    const std::vector<std::string>& calls() const { return calls_; }
    std::vector<std::string> callsWithoutReleases() const;
    std::vector<std::string> unreleased() const;

    platform::ObjectRef createSystemWideElement() override;
    platform::ObjectRef createString(std::string_view utf8) override;
    platform::AttributeCopy copyAttributeValue(platform::ObjectRef element, platform::ObjectRef attribute) override;
    std::optional<std::string> stringBytes(platform::ObjectRef value) override;
    platform::ObjectRef createEventSource(int sourceState) override;
    platform::ObjectRef createKeyboardEvent(platform::ObjectRef source, std::uint16_t virtualKey, bool keyDown) override;
    void setEventFlags(platform::ObjectRef event, std::uint64_t flags) override;
    void postEvent(int tapLocation, platform::ObjectRef event) override;
    void sleep(std::chrono::milliseconds duration) override;
    void release(platform::ObjectRef object) override;
    platform::SettingsOpening openAccessibilitySettings() override;

private:
    enum class Kind { SystemWide, Name, Focused, Text, Source, Event };
    struct Object {
        Kind kind;
        std::string label; // the name of a string, "down"/"up" of an event
        std::uint64_t flags = 0;
        bool released = false;
    };

    platform::ObjectRef add(Kind kind, std::string label, std::uint64_t flags = 0);
    Object* use(platform::ObjectRef ref, Kind kind, const char* call);
    platform::AttributeCopy copyResult(platform::AttributeError error, bool withValue, Kind kind);
    void record(std::string call) { calls_.push_back(std::move(call)); }

    Script script_;
    std::map<std::uintptr_t, Object> objects_;
    std::uintptr_t next_ = 1;
    std::vector<std::string> calls_;
};

std::string describe(platform::ObjectRef ref);

} // namespace parlevo::fakes
