#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/commands.hpp"
#include "fake_selection_port.hpp"

namespace parlevo::commands {
namespace {

using platform::AttributeError;
using ::testing::ElementsAre;
using ::testing::Contains;
using ::testing::IsEmpty;
using FakePort = parlevo::fakes::FakeSelectionPort;
using Script = FakePort::Script;

std::string failureOf(const Answer& answer)
{
    const auto* failure = std::get_if<Failure>(&answer);
    return failure ? failure->message : "(answered " + std::get<nlohmann::json>(answer).dump() + ")";
}

nlohmann::json valueOf(const Answer& answer)
{
    if (const auto* failure = std::get_if<Failure>(&answer)) {
        ADD_FAILURE() << "failed with: " << failure->message;
        return {};
    }
    return std::get<nlohmann::json>(answer);
}

int countStartingWith(const std::vector<std::string>& calls, std::string_view prefix)
{
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const auto& call) { return call.starts_with(prefix); }));
}

// --- get_selected_text ---------------------------------------------------------

TEST(GetSelectedText, AsksForTheFocusedElementsSelectedTextAndReleasesEverything)
{
    FakePort port;
    const auto answer = getSelectedText(port);

    EXPECT_EQ(valueOf(answer), "selected words");
    EXPECT_THAT(port.unreleased(), IsEmpty()) << "released before the answer";
    EXPECT_THAT(port.callsWithoutReleases(),
        ElementsAre("createSystemWideElement() -> #1", "createString(AXFocusedUIElement) -> #2",
            "createString(AXSelectedText) -> #3", "copyAttributeValue(#1, AXFocusedUIElement) -> 0 #4",
            "copyAttributeValue(#4, AXSelectedText) -> 0 #5", "stringBytes(#5)"));
}

TEST(GetSelectedText, AnswersTheTextExactlyAsReported)
{
    for (const std::string& text : std::vector<std::string>{"  leading spaces and a trailing line break\n", "\n\n", " ", "line one\r\nline two",
             "emoji \xF0\x9F\x98\x80 outside the BMP", std::string("nul\0inside", 10)}) {
        SCOPED_TRACE(text);
        Script script;
        script.text = text;
        FakePort port(script);
        EXPECT_EQ(valueOf(getSelectedText(port)), text);
    }
}

TEST(GetSelectedText, EveryFailureAnswersItsMessageWithEverythingReleased)
{
    struct Row {
        const char* condition;
        Script script;
        const char* message;
        int attributeQueries;
    };
    const auto with = [](auto change) {
        Script script;
        change(script);
        return script;
    };
    const std::vector<Row> rows{
        {"no system-wide element", with([](Script& s) { s.systemWide = false; }), "Failed to get system-wide element", 0},
        {"attribute names cannot be made", with([](Script& s) { s.attributeNames = false; }),
            "Failed to get focused element", 0},
        {"focused element: error, no value",
            with([](Script& s) { s.focusedError = AttributeError::ValueAbsent; s.focusedValue = false; }),
            "Failed to get focused element", 1},
        {"focused element: error and yet a value",
            with([](Script& s) { s.focusedError = AttributeError::CannotComplete; }), "Failed to get focused element", 1},
        {"focused element: success without a value", with([](Script& s) { s.focusedValue = false; }),
            "Failed to get focused element", 1},
        {"selected text: attribute unsupported",
            with([](Script& s) { s.textError = AttributeError::AttributeUnsupported; s.textValue = false; }),
            "No text selected", 2},
        {"selected text: error and yet a value", with([](Script& s) { s.textError = AttributeError::Failure; }),
            "No text selected", 2},
        {"selected text: success without a value", with([](Script& s) { s.textValue = false; }), "No text selected", 2},
        {"selected text is larger than the cap",
            with([](Script& s) { s.textError = AttributeError::ValueTooLarge; s.textValue = false; }),
            "The selected text is too large", 2},
        {"selected text is not text", with([](Script& s) { s.text.reset(); }), "No text selected", 2},
        {"selected text is not UTF-8", with([](Script& s) { s.text = "caf\xE9"; }), "No text selected", 2},
        {"selected text holds a lone surrogate", with([](Script& s) { s.text = "a\xED\xA0\x80z"; }), "No text selected", 2},
        {"selected text is cut inside a character", with([](Script& s) { s.text = "\xF0\x9F\x98"; }), "No text selected", 2},
        {"selected text is empty", with([](Script& s) { s.text = ""; }), "Selected text is empty", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.condition);
        FakePort port(row.script);
        EXPECT_EQ(failureOf(getSelectedText(port)), row.message);
        EXPECT_THAT(port.unreleased(), IsEmpty());
        EXPECT_EQ(countStartingWith(port.calls(), "copyAttributeValue"), row.attributeQueries);
    }
}

// --- simulate_copy ---------------------------------------------------------------

TEST(SimulateCopy, PostsCommandCDownThenUpWithItsPausesAndReleasesEverything)
{
    FakePort port; // events are created carrying Shift, as while the user still holds it
    const auto answer = simulateCopy(port);

    EXPECT_EQ(valueOf(answer), nullptr);
    EXPECT_THAT(port.unreleased(), IsEmpty()) << "released before the answer";
    EXPECT_THAT(port.callsWithoutReleases(),
        ElementsAre("createEventSource(1) -> #1", "createKeyboardEvent(#1, 8, down) -> #2",
            "setEventFlags(#2, 0x100000)", "createKeyboardEvent(#1, 8, up) -> #3",
            // the key-down carries the Command flag alone, the key-up its flags as created
            "postEvent(0, #2 down flags 0x100000)", "sleep(1ms)", "postEvent(0, #3 up flags 0x20000)",
            "sleep(100ms)"));
}

TEST(SimulateCopy, EveryFailureAnswersItsMessagePostsNothingAndReleasesEverything)
{
    struct Row {
        const char* condition;
        Script script;
        const char* message;
    };
    Script noSource;
    noSource.eventSource = false;
    Script noKeyDown;
    noKeyDown.keyDownEvent = false;
    Script noKeyUp;
    noKeyUp.keyUpEvent = false;
    const std::vector<Row> rows{
        {"no event source", noSource, "Failed to create event source. Please grant Accessibility permission."},
        {"no key-down event", noKeyDown, "Failed to create keyboard event"},
        // the key is never left held down: the key-down is made but not posted
        {"no key-up event", noKeyUp, "Failed to create key up event"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.condition);
        FakePort port(row.script);
        EXPECT_EQ(failureOf(simulateCopy(port)), row.message);
        EXPECT_THAT(port.unreleased(), IsEmpty());
        EXPECT_EQ(countStartingWith(port.calls(), "postEvent"), 0);
        EXPECT_EQ(countStartingWith(port.calls(), "sleep"), 0);
    }
}

// --- check_accessibility_permission -------------------------------------------------

TEST(CheckAccessibilityPermission, AnswersWhetherAProbeEventCanBeMadeAndNeverPostsIt)
{
    struct Row {
        const char* condition;
        bool source;
        bool event;
        bool granted;
    };
    for (const auto& row : std::vector<Row>{
             {"source and event", true, true, true},
             {"no event source", false, true, false},
             {"no probe event", true, false, false},
         }) {
        SCOPED_TRACE(row.condition);
        Script script;
        script.eventSource = row.source;
        script.probeEvent = row.event;
        FakePort port(script);
        const auto answer = valueOf(checkAccessibilityPermission(port));
        EXPECT_TRUE(answer.is_boolean());
        EXPECT_EQ(answer, row.granted);
        EXPECT_THAT(port.unreleased(), IsEmpty());
        EXPECT_EQ(countStartingWith(port.calls(), "postEvent"), 0);
        if (row.source) {
            EXPECT_THAT(port.calls(), Contains("createKeyboardEvent(#1, 65535, up) -> " + std::string(row.event ? "#2" : "none")));
        }
    }
}

// --- request_accessibility_permission ------------------------------------------------

TEST(RequestAccessibilityPermission, MapsHowOpeningWentToTheAnswer)
{
    using Result = platform::SettingsOpening::Result;
    Script opened;
    Script unsuccessful;
    unsuccessful.settings = {Result::Unsuccessful, {}};
    Script systemError;
    systemError.settings = {Result::SystemError, "No such file or directory"};

    FakePort openedPort(opened);
    EXPECT_EQ(valueOf(requestAccessibilityPermission(openedPort)), nullptr);
    FakePort unsuccessfulPort(unsuccessful);
    EXPECT_EQ(failureOf(requestAccessibilityPermission(unsuccessfulPort)), "Failed to open System Settings");
    FakePort systemErrorPort(systemError);
    EXPECT_EQ(failureOf(requestAccessibilityPermission(systemErrorPort)), "No such file or directory");
}

} // namespace
} // namespace parlevo::commands
