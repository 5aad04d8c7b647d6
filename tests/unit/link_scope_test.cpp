#include <gtest/gtest.h>

#include "context/permissions.hpp"

using parlevo::context::linkAllowed;

TEST(LinkScope, OpensOnlyWebMailAndPhoneAddressesFollowedByAWordCharacter)
{
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"https://aistudio.google.com/app/apikey", true},
        {"http://example.com", true},
        {"mailto:support@example.com", true},
        {"tel:0123456789", true},
        {"https://x", false},           // nothing after the first word character
        {"https://-evil.example", false}, // a non-word character right after the scheme
        {"https:///etc/passwd", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com", false},
        {"HTTPS://example.com", false},
        {"parlevo://app/index.html", false},
        {"mailto:", false},
        {" https://example.com", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linkAllowed(c.address), c.allowed) << c.address;
}
