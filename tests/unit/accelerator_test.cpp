#include <gtest/gtest.h>

#include "services/accelerator.hpp"

using parlevo::services::toGtkAccelerator;

TEST(Accelerator, TranslatesTheViewsSyntaxToX11Grabs)
{
    struct Case {
        const char* shortcut;
        const char* accelerator;
    };
    const Case cases[] = {
        {"CommandOrControl+Shift+G", "<Control><Shift>G"},
        {"CommandOrControl+Shift+H", "<Control><Shift>H"},
        {"Shift+CmdOrCtrl+g", "<Control><Shift>G"},
        {"Ctrl+Alt+Delete", "<Control><Alt>Delete"},
        {"Control+F12", "<Control>F12"},
        {"Ctrl+F08", "<Control>F8"}, // once "F08", a key that does not exist
        {"Alt+f1", "<Alt>F1"},
        {"Super+Space", "<Super>space"},
        {"Alt+1", "<Alt>1"},
        {"Shift+Ctrl+Shift+A", "<Control><Shift>A"},
    };
    for (const auto& c : cases) {
        const auto accelerator = toGtkAccelerator(c.shortcut);
        ASSERT_TRUE(accelerator.has_value()) << c.shortcut << ": " << accelerator.error().reason;
        EXPECT_EQ(*accelerator, c.accelerator) << c.shortcut;
    }
}

TEST(Accelerator, SaysWhyATextIsNoShortcut)
{
    struct Case {
        const char* shortcut;
        const char* reason;
    };
    const Case cases[] = {
        // A bare key or Shift alone would grab a key the user types, system-wide.
        {"G", "it needs Ctrl, Alt or Super"},
        {"F5", "it needs Ctrl, Alt or Super"},
        {"Shift+A", "it needs Ctrl, Alt or Super"},
        {"AltGr+E", "it needs Ctrl, Alt or Super"},
        {"CommandOrControl+Shift", "it names no key"},
        {"CommandOrControl++G", "it has an empty part"},
        {"", "it has an empty part"},
        {"Hyper+G", "\"Hyper\" is not a modifier"},
        {"Ctrl+F25", "\"F25\" is not a key"},
        {"Ctrl+F0", "\"F0\" is not a key"},
        {"Ctrl+GG", "\"GG\" is not a key"},
        {"Ctrl+G+H", "\"G\" is not a modifier"},
    };
    for (const auto& c : cases) {
        const auto accelerator = toGtkAccelerator(c.shortcut);
        ASSERT_FALSE(accelerator.has_value()) << c.shortcut;
        EXPECT_EQ(accelerator.error().reason, c.reason) << c.shortcut;
    }
}

TEST(Accelerator, KeepsTheKeysParlevoTypesAndTheClipboardKeysFree)
{
    struct Case {
        const char* shortcut;
        bool keptFree;
    };
    const Case cases[] = {
        {"Ctrl+Insert", true},
        {"Ctrl+V", true},
        {"Ctrl+Shift+V", true},
        {"Shift+Ctrl+c", true},
        {"Ctrl+Shift+C", true},
        {"Ctrl+X", true},
        {"Ctrl+Z", true},
        {"Ctrl+Shift+Z", true},
        {"Ctrl+A", true},
        {"Ctrl+Shift+A", true},
        // Another modifier makes another key.
        {"Ctrl+Alt+C", false},
        {"Ctrl+Shift+Insert", false},
        {"Ctrl+Shift+X", false},
        {"Super+V", false},
        {"Alt+Insert", false},
        {"Ctrl+Delete", false},
        {"CommandOrControl+Shift+G", false},
    };
    for (const auto& c : cases) {
        const auto accelerator = toGtkAccelerator(c.shortcut);
        ASSERT_TRUE(accelerator.has_value()) << c.shortcut;
        EXPECT_EQ(parlevo::services::whyKeptFree(*accelerator).has_value(), c.keptFree) << c.shortcut;
    }
}
