#include <string>

#include <gtest/gtest.h>

#include "services/provider_policy.hpp"

using parlevo::services::checkProviderUrl;
using parlevo::services::rebaseUrl;

namespace {

struct Allowed {
    std::string url;
    std::string sent;
};

TEST(ProviderUrlPolicy, AllowsHttpsOnTheProviderHostsAsTheyWillBeSent)
{
    const Allowed cases[] = {
        {"https://api.openai.com/v1/chat/completions", "https://api.openai.com/v1/chat/completions"},
        {"https://generativelanguage.googleapis.com/v1beta/models/gemini-2.5-flash:generateContent?key=AIza%2B1",
            "https://generativelanguage.googleapis.com/v1beta/models/gemini-2.5-flash:generateContent?key=AIza%2B1"},
        {"https://generativelanguage.googleapis.com/v1beta/models/a%2Fb%3Fc%23d:generateContent?key=k",
            "https://generativelanguage.googleapis.com/v1beta/models/a%2Fb%3Fc%23d:generateContent?key=k"},
        {"https://api.openai.com:443/v1/chat/completions", "https://api.openai.com:443/v1/chat/completions"},
        {"HTTPS://API.OpenAI.com/v1/models", "https://api.openai.com/v1/models"}, // the host as it was checked
        // The fragment never leaves the machine; it is dropped.
        {"https://api.openai.com/v1/chat/completions#part", "https://api.openai.com/v1/chat/completions"},
        // What is sent is what was checked: the parser's own normal form.
        {"https://api%2Eopenai.com/v1/models", "https://api.openai.com/v1/models"},
        {"https://api.openai.com:0443/v1/models", "https://api.openai.com:443/v1/models"},
    };
    for (const auto& [url, sent] : cases) {
        const auto result = checkProviderUrl(url);
        ASSERT_TRUE(result.has_value()) << url << " refused: " << result.error().message;
        EXPECT_EQ(*result, sent) << url;
    }
}

struct Refused {
    std::string url;
    std::string because; // part of the message
};

TEST(ProviderUrlPolicy, RefusesEverythingElseWithAClearMessage)
{
    const Refused cases[] = {
        // not https
        {"http://api.openai.com/v1/chat/completions", "only https://"},
        {"http://generativelanguage.googleapis.com/v1beta/models/m:generateContent?key=SECRET", "only https://"},
        {"ftp://api.openai.com/v1", "only https://"},
        {"wss://api.openai.com/v1", "only https://"},
        {"file:///etc/passwd", "only https://"},
        // user information, including the tricks that move the real host
        {"https://user:pw@api.openai.com/v1", "user name or password"},
        {"https://user@api.openai.com/v1", "user name or password"},
        {"https://:pw@api.openai.com/v1", "user name or password"},
        {"https://evil.example@api.openai.com/v1", "user name or password"},
        {"https://api.openai.com@evil.example/v1", "user name or password"},
        {"https://api.openai.com:443@evil.example/v1", "user name or password"},
        {"https://evil.example#@api.openai.com/v1", "only api.openai.com"},
        {"https://evil.example?@api.openai.com/v1", "only api.openai.com"},
        {"https://api.openai.com\\@evil.example/v1", "user name or password"},
        // other and lookalike hosts
        {"https://evil.example/v1/chat/completions", "only api.openai.com and generativelanguage.googleapis.com"},
        {"https://api.openai.com.evil.example/v1", "only api.openai.com"},
        {"https://generativelanguage.googleapis.com.evil.example/v1beta", "only api.openai.com"},
        {"https://evilapi.openai.com/v1", "only api.openai.com"},
        {"https://eu.api.openai.com/v1", "only api.openai.com"},
        {"https://api-openai.com/v1", "only api.openai.com"},
        {"https://openai.com/v1", "only api.openai.com"},
        {"https://\u0430pi.openai.com/v1", "only api.openai.com"}, // a Cyrillic "a"
        {"https://api.openai.com./v1", "only api.openai.com"},
        {"https://googleapis.com/v1beta", "only api.openai.com"},
        {"https://127.0.0.1/v1", "only api.openai.com"},
        {"https://127.0.0.1:8443/v1", "only api.openai.com"},
        {"https://[::1]/v1", "only api.openai.com"},
        {"https://localhost/v1", "only api.openai.com"},
        // other ports
        {"https://api.openai.com:8443/v1", "default https port"},
        {"https://api.openai.com:80/v1", "default https port"},
        {"https://generativelanguage.googleapis.com:444/v1beta", "default https port"},
        // not an absolute URL at all
        {"", "not a valid URL"},
        {"api.openai.com/v1/chat/completions", "not a valid URL"},
        {"//api.openai.com/v1/chat/completions", "not a valid URL"},
        {"https://", "not a valid URL"},
        {" https://api.openai.com/v1", "not a valid URL"},
        {"https://api.openai.com/v1 chat", "not a valid URL"},
        {"https://api.openai.com:99999/v1", "not a valid URL"},
        {std::string("https://evil.example\0.api.openai.com/", 37), "not a valid URL"},
    };
    for (const auto& [url, because] : cases) {
        const auto result = checkProviderUrl(url);
        ASSERT_FALSE(result.has_value()) << url << " was allowed";
        const auto& message = result.error().message;
        EXPECT_NE(message.find(because), std::string::npos) << url << ": " << message;
        EXPECT_TRUE(message.starts_with("Refused: ")) << message;
        // A Gemini address carries the key in its query: never echoed.
        EXPECT_EQ(message.find("SECRET"), std::string::npos) << message;
    }
}

TEST(ProviderUrlPolicy, RebaseMovesOnlySchemeHostAndPort)
{
    struct Case {
        std::string url;
        std::string base;
        std::string expected;
    };
    const Case cases[] = {
        {"https://api.openai.com/v1/chat/completions", "https://127.0.0.1:8443",
            "https://127.0.0.1:8443/v1/chat/completions"},
        {"https://generativelanguage.googleapis.com/v1beta/models/a%2Fb:generateContent?key=k%23%26x",
            "https://127.0.0.1:9000", "https://127.0.0.1:9000/v1beta/models/a%2Fb:generateContent?key=k%23%26x"},
        // the base's own path and query are not the request's
        {"https://api.openai.com/v1/chat/completions", "https://127.0.0.1:8443/elsewhere?x=1",
            "https://127.0.0.1:8443/v1/chat/completions"},
        {"https://api.openai.com:443/v1/chat/completions", "https://127.0.0.1",
            "https://127.0.0.1/v1/chat/completions"},
    };
    for (const auto& [url, base, expected] : cases)
        EXPECT_EQ(rebaseUrl(url, base).value_or("<none>"), expected) << url << " onto " << base;

    EXPECT_FALSE(rebaseUrl("https://api.openai.com/v1", "127.0.0.1:8443 nonsense"));
    EXPECT_FALSE(rebaseUrl("not a url", "https://127.0.0.1:8443"));
}

} // namespace
