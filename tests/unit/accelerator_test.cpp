#include <gtest/gtest.h>

#include "platform/accelerator.hpp"

using parlevo::platform::toGtkAccelerator;

TEST(Accelerator, TranslatesTheViewsSyntaxToX11Grabs)
{
    struct Case {
        const char* shortcut;
        const char* accelerator; // nullptr: cannot be parsed
    };
    const Case cases[] = {
        {"CommandOrControl+Shift+G", "<Control><Shift>G"},
        {"CommandOrControl+Shift+H", "<Control><Shift>H"},
        {"Shift+CmdOrCtrl+g", "<Control><Shift>G"},
        {"Ctrl+Alt+Delete", "<Control><Alt>Delete"},
        {"Control+F12", "<Control>F12"},
        {"Super+Space", "<Super>space"},
        {"Alt+1", "<Alt>1"},
        {"F5", "F5"},
        {"Shift+Shift+A", "<Shift>A"},
        {"CommandOrControl+Shift", nullptr}, // no key
        {"CommandOrControl++G", nullptr},
        {"", nullptr},
        {"Hyper+G", nullptr},
        {"Ctrl+F25", nullptr},
        {"Ctrl+GG", nullptr},
        {"Ctrl+G+H", nullptr},
    };
    for (const auto& c : cases) {
        const auto accelerator = toGtkAccelerator(c.shortcut);
        if (c.accelerator)
            EXPECT_EQ(accelerator, c.accelerator) << c.shortcut;
        else
            EXPECT_FALSE(accelerator.has_value()) << c.shortcut << " gave " << accelerator.value_or("");
    }
}
