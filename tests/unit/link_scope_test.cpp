#include <random>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "services/links.hpp"

using parlevo::services::linkAllowed;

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

TEST(LinkScope, RefusesAddressesLongerThanTheCapWithoutDeepRecursion)
{
    // ~44,000 characters once overflowed the stack of the regex that checked this.
    EXPECT_FALSE(linkAllowed("https://a" + std::string(1'000'000, 'b')));
    EXPECT_TRUE(linkAllowed("https://a" + std::string(parlevo::services::kMaxLinkLength - 9, 'b')));
    EXPECT_FALSE(linkAllowed("https://a" + std::string(parlevo::services::kMaxLinkLength - 8, 'b')));
}

TEST(LinkScope, AcceptsExactlyWhatTheEarlierRegexAccepted)
{
    // The rule as it was first written, kept as the reference on short addresses.
    const std::regex reference(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    const std::string prefixes[] = {"", "http://", "https://", "mailto:", "tel:", "https:/", "Http://", "tel", "ftp://"};
    const std::string alphabet = "aZ09_-:/.@ \n\r\t\x7f\xc3\xa9";
    std::mt19937 random(20261215);
    for (int round = 0; round < 20000; ++round) {
        std::string address = prefixes[random() % std::size(prefixes)];
        const auto length = random() % 6;
        for (unsigned i = 0; i < length; ++i)
            address += alphabet[random() % alphabet.size()];
        ASSERT_EQ(linkAllowed(address), std::regex_search(address, reference)) << ::testing::PrintToString(address);
    }
}
