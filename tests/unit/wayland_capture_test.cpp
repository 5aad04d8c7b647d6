// The parts of the Wayland capture that decide without a compositor.
#include <chrono>
#include <unistd.h>

#include <gtest/gtest.h>

#include "linux/wayland/keymap.hpp"
#include "linux/wayland/owner_check.hpp"
#include "linux/wayland/session.hpp"
#include "linux/wayland/transfer.hpp"

namespace parlevo::wayland {
namespace {

using ports::SelectionMiss;

TEST(WaylandSession, TellsTheKindOfSessionFromItsEnvironment)
{
    struct Case {
        const char* waylandDisplay;
        const char* sessionType;
        const char* gdkBackend;
        SessionKind kind;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, SessionKind::x11},
        {nullptr, "x11", nullptr, SessionKind::x11},
        {"wayland-0", "wayland", nullptr, SessionKind::wayland},
        {"wayland-1", nullptr, nullptr, SessionKind::wayland}, // a nested compositor
        {nullptr, "wayland", nullptr, SessionKind::wayland},   // the default socket
        {"", "x11", nullptr, SessionKind::x11},
        {"wayland-0", "wayland", "x11", SessionKind::x11}, // the user asks GTK for XWayland
        {"wayland-0", "wayland", "wayland", SessionKind::wayland},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sessionKind(c.waylandDisplay, c.sessionType, c.gdkBackend), c.kind)
            << (c.waylandDisplay ? c.waylandDisplay : "-") << " " << (c.sessionType ? c.sessionType : "-") << " "
            << (c.gdkBackend ? c.gdkBackend : "-");
    }
}

TEST(WaylandSelection, AsksForUtf8TextFirstThenTheX11Names)
{
    struct Case {
        std::vector<std::string> offered;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        // As GTK offers it.
        {{"text/plain", "text/plain;charset=utf-8", "TEXT", "STRING", "UTF8_STRING"}, "text/plain;charset=utf-8"},
        {{"STRING", "text/plain"}, "text/plain"},
        // An X11 application through XWayland.
        {{"TARGETS", "STRING", "UTF8_STRING"}, "UTF8_STRING"},
        {{"TEXT", "STRING"}, "TEXT"},
        {{"image/png", "text/html", "text/uri-list"}, std::nullopt},
        {{"text/plain;charset=UTF-16"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseTextType(c.offered), c.chosen) << ::testing::PrintToString(c.offered);
}

// A pipe whose write end the test holds, as a selection owner would.
struct OwnerPipe {
    Pipe pipe = *makePipe();

    void send(const std::string& bytes)
    {
        ASSERT_EQ(write(pipe.write.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void finish() { pipe.write.reset(); }
};

const auto kLater = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(30); };

TEST(WaylandSelection, ReadsWhatTheOwnerSendsUntilItClosesItsEnd)
{
    OwnerPipe owner;
    const std::string text = "  two lines\n\xF0\x9F\x98\x80 and a tab\t";
    owner.send(text.substr(0, 5));
    owner.send(text.substr(5));
    owner.finish();
    const auto read = readTransfer(owner.pipe.read, kLater(), 1024);
    ASSERT_TRUE(read) << static_cast<int>(read.error());
    EXPECT_EQ(*read, text);

    OwnerPipe empty;
    empty.finish();
    const auto nothing = readTransfer(empty.pipe.read, kLater(), 1024);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(*nothing, "");
}

TEST(WaylandSelection, StopsAtTheBoundAndAtTheDeadline)
{
    OwnerPipe large;
    large.send(std::string(1025, 'x'));
    large.finish();
    const auto tooLarge = readTransfer(large.pipe.read, kLater(), 1024);
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error(), SelectionMiss::TooLarge);

    OwnerPipe exact;
    exact.send(std::string(1024, 'x'));
    exact.finish();
    EXPECT_TRUE(readTransfer(exact.pipe.read, kLater(), 1024));

    // An owner that keeps its end open: the deadline, already past, ends the wait.
    OwnerPipe silent;
    silent.send("part of it");
    const auto unanswered = readTransfer(silent.pipe.read, std::chrono::steady_clock::now(), 1024);
    ASSERT_FALSE(unanswered);
    EXPECT_EQ(unanswered.error(), SelectionMiss::NoAnswer);
}

TEST(WaylandOwnerCheck, ReadsOnlyTheActiveApplicationsSelection)
{
    const Focus a = Focus::other(1);
    const Focus b = Focus::other(2);
    const Focus parlevo = Focus::parlevo();
    const Focus nothing = Focus::nothing();
    struct Case {
        const char* name;
        ActivityRecord record;
        std::optional<SelectionMiss> miss;
    };
    const Case cases[] = {
        {"selected in the active application", {a, 1, a}, std::nullopt},
        {"selected in an application no longer active", {b, 2, a}, SelectionMiss::OtherApplication},
        {"set while no window had the focus", {a, 1, nothing}, SelectionMiss::OtherApplication},
        {"older than the watcher", {a, 1, std::nullopt}, std::nullopt},
        {"no window has the focus", {nothing, 1, a}, SelectionMiss::NoActiveApplication},
        // Parlevo's windows stand for the application active before them.
        {"Parlevo's window took the focus after the selection", {parlevo, 1, a}, std::nullopt},
        {"Parlevo's window, another application selected before", {parlevo, 2, a}, SelectionMiss::OtherApplication},
        {"selected in Parlevo, another application active since", {parlevo, 1, parlevo},
            SelectionMiss::OtherApplication},
        {"selected in Parlevo, the only application so far", {parlevo, std::nullopt, parlevo}, std::nullopt},
        {"selected in Parlevo, read from another application", {a, 1, parlevo}, SelectionMiss::OtherApplication},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ownerMiss(c.record), c.miss) << c.name;
}

TEST(WaylandOwnerCheck, WithoutWindowReportsReadsEachSelectionOnce)
{
    struct Case {
        const char* name;
        unsigned changes;
        std::optional<unsigned> takenAt;
        std::optional<SelectionMiss> miss;
    };
    const Case cases[] = {
        {"made before Parlevo started, never read", 0, std::nullopt, std::nullopt},
        {"made since, never read", 3, std::nullopt, std::nullopt},
        {"read, made anew since", 3, 2, std::nullopt},
        {"made anew after the first read of a selection older than Parlevo", 1, 0, std::nullopt},
        // Deselecting in a Qt application leaves PRIMARY as it was.
        {"read, nothing selected since", 3, 3, SelectionMiss::NothingSelected},
        {"older than Parlevo and read", 0, 0, SelectionMiss::NothingSelected},
    };
    for (const auto& c : cases) {
        ActivityRecord record;
        record.primaryChanges = c.changes;
        record.primaryTakenAt = c.takenAt;
        EXPECT_EQ(staleMiss(record), c.miss) << c.name;
    }
}

// A keymap of a few keys at codes of its own, in XKB's text form.
std::string smallKeymap(const std::string& keycodes, const std::string& symbols)
{
    return "xkb_keymap {\n"
           "  xkb_keycodes { minimum = 8; maximum = 255; "
        + keycodes
        + " };\n"
          "  xkb_types { include \"complete\" };\n"
          "  xkb_compat { include \"complete\" };\n"
          "  xkb_symbols { "
        + symbols
        + " };\n"
          "};\n";
}

TEST(WaylandKeystroke, FindsTheCopyKeysAsTheKernelNumbersThem)
{
    // The usual PC keyboard: KEY_LEFTCTRL and KEY_INSERT.
    const auto usual = defaultKeymap();
    ASSERT_TRUE(usual);
    const auto keys = copyKeysOf(usual.get());
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->keys, (std::vector<std::uint32_t>{29u, 110u}));
    EXPECT_NE(keys->modifiersDown, 0u);

    // The text a compositor sends back compiles to the same keys.
    const auto again = keymapFromText(keymapText(usual.get()));
    ASSERT_TRUE(again);
    const auto sameKeys = copyKeysOf(again.get());
    ASSERT_TRUE(sameKeys);
    EXPECT_EQ(sameKeys->keys, keys->keys);

    // Keys wherever a keymap puts them, and Control's bit wherever it sits.
    const auto moved = keymapFromText(smallKeymap("<CTL> = 70; <INS> = 100; <AA> = 38;",
        "key <AA> { [ a, A ] }; key <CTL> { [ Control_L ] }; key <INS> { [ Insert ] }; "
        "modifier_map Control { <CTL> };"));
    ASSERT_TRUE(moved);
    const auto movedKeys = copyKeysOf(moved.get());
    ASSERT_TRUE(movedKeys);
    EXPECT_EQ(movedKeys->keys, (std::vector<std::uint32_t>{62u, 92u}));
    const auto control = xkb_keymap_mod_get_index(moved.get(), XKB_MOD_NAME_CTRL);
    EXPECT_EQ(movedKeys->modifiersDown, 1u << control);
}

TEST(WaylandKeystroke, FindsTheTerminalPasteChordWithBothModifiersDown)
{
    const auto usual = defaultKeymap();
    ASSERT_TRUE(usual);
    const auto paste = chordOf(usual.get(), {XKB_KEY_Control_L, XKB_KEY_Shift_L}, XKB_KEY_v);
    ASSERT_TRUE(paste);
    // KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V.
    EXPECT_EQ(paste->keys, (std::vector<std::uint32_t>{29u, 42u, 47u}));
    const auto control = xkb_keymap_mod_get_index(usual.get(), XKB_MOD_NAME_CTRL);
    const auto shift = xkb_keymap_mod_get_index(usual.get(), XKB_MOD_NAME_SHIFT);
    EXPECT_EQ(paste->modifiersDown, (1u << control) | (1u << shift));
}

TEST(WaylandKeystroke, HasNoCopyKeysWithoutInsertOrControl)
{
    const auto noInsert = keymapFromText(smallKeymap("<CTL> = 37; <AA> = 38;",
        "key <AA> { [ a, A ] }; key <CTL> { [ Control_L ] }; modifier_map Control { <CTL> };"));
    ASSERT_TRUE(noInsert);
    EXPECT_FALSE(copyKeysOf(noInsert.get()));

    const auto noControl = keymapFromText(smallKeymap("<INS> = 118; <AA> = 38;",
        "key <AA> { [ a, A ] }; key <INS> { [ Insert ] };"));
    ASSERT_TRUE(noControl);
    EXPECT_FALSE(copyKeysOf(noControl.get()));
}

} // namespace
} // namespace parlevo::wayland
