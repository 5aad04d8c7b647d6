#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "services/provider_policy.hpp"

using parlevo::services::checkProviderUrl;
using parlevo::services::checkRequestUrl;
using parlevo::services::checkServerBase;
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

TEST(ServerBasePolicy, KeepsHttpsAnywhereAndHttpOnlyOnThisMachine)
{
    const Allowed allowed[] = {
        {"http://localhost:11434/v1", "http://localhost:11434/v1"},
        {"http://LOCALHOST:11434/v1/", "http://localhost:11434/v1"},
        {"HTTP://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://127.1.2.3:1234/", "http://127.1.2.3:1234"},
        {"http://[::1]:8080/v1", "http://[::1]:8080/v1"},
        {"https://openrouter.ai/api/v1", "https://openrouter.ai/api/v1"},
        {"https://Inference.Example.com:8443/a/b//", "https://inference.example.com:8443/a/b"},
        {"https://127.0.0.1:9443/v1", "https://127.0.0.1:9443/v1"},
    };
    for (const auto& [url, kept] : allowed) {
        const auto result = checkServerBase(url);
        ASSERT_TRUE(result.has_value()) << url << " refused: " << result.error().message;
        EXPECT_EQ(*result, kept) << url;
    }

    const Refused refused[] = {
        {"http://example.com/v1", "on this computer"},
        {"http://192.168.1.10:11434/v1", "on this computer"},
        {"http://localhost.example.com/v1", "on this computer"},
        {"http://128.0.0.1/v1", "on this computer"},
        {"http://[::2]/v1", "on this computer"},
        {"ftp://localhost/v1", "must begin with https://"},
        {"file:///tmp/socket", "must begin with https://"},
        {"https://user:secret@example.com/v1", "user name or password"},
        {"http://localhost@example.com/v1", "user name or password"},
        {"https://example.com/v1?key=1", "query"},
        {"https://example.com/v1#models", "fragment"},
        {"localhost:11434/v1", "not a valid URL"},
        {"", "not a valid URL"},
    };
    for (const auto& [url, because] : refused) {
        const auto result = checkServerBase(url);
        ASSERT_FALSE(result.has_value()) << url << " was kept";
        EXPECT_NE(result.error().message.find(because), std::string::npos) << url << ": " << result.error().message;
        EXPECT_EQ(result.error().message.find("secret"), std::string::npos) << result.error().message;
    }
}

TEST(ServerBasePolicy, RequestsGoUnderTheApprovedBaseAndNowhereElse)
{
    const std::optional<std::string> local = "http://localhost:11434/v1";
    struct Case {
        std::string url;
        std::optional<std::string> base;
        bool allowed;
        bool plainHttp = false;
    };
    const Case cases[] = {
        {"http://localhost:11434/v1/chat/completions", local, true, true},
        {"http://localhost:11434/v1/models", local, true, true},
        {"http://LOCALHOST:11434/v1/models#x", local, true, true},
        {"https://api.openai.com/v1/chat/completions", local, true, false},
        {"https://remote.example/api/v1/chat/completions", "https://remote.example/api/v1", true, false},
        {"https://remote.example:443/api/v1/models", "https://remote.example/api/v1", true, false},
        // not under the base
        {"http://localhost:11434/v1/chat/completions", std::nullopt, false},
        {"http://localhost:11434/v2/models", local, false},
        {"http://localhost:11434/v1x/models", local, false},
        {"http://localhost:11434/v1/../admin", local, false},
        {"http://localhost:11435/v1/models", local, false},
        {"http://127.0.0.1:11434/v1/models", local, false},
        {"https://localhost:11434/v1/models", local, false},
        {"http://user@localhost:11434/v1/models", local, false},
        {"https://remote.example.evil/api/v1/models", "https://remote.example/api/v1", false},
        {"https://remote.example:8443/api/v1/models", "https://remote.example/api/v1", false},
        // a kept base edited by hand to plain http elsewhere is still refused
        {"http://example.com/v1/models", "http://example.com/v1", false},
    };
    for (const auto& [url, base, allowed, plainHttp] : cases) {
        const auto result = checkRequestUrl(url, base);
        EXPECT_EQ(result.has_value(), allowed) << url << " under " << base.value_or("<none>")
                                               << (result ? "" : ": " + result.error().message);
        if (result && allowed)
            EXPECT_EQ(result->plainHttp, plainHttp) << url;
    }

    const auto underBase = checkRequestUrl("http://localhost:11434/v1/chat/completions#part", local);
    ASSERT_TRUE(underBase.has_value());
    EXPECT_EQ(underBase->url, "http://localhost:11434/v1/chat/completions");
    EXPECT_TRUE(underBase->toApprovedServer);

    const auto elsewhere = checkRequestUrl("https://evil.example/v1/models", local);
    ASSERT_FALSE(elsewhere.has_value());
    EXPECT_EQ(elsewhere.error().message,
        "Refused: only api.openai.com, generativelanguage.googleapis.com and the server allowed in the settings may "
        "be requested");
}

} // namespace

namespace {

TEST(ServerBasePolicy, KeepsTheHostAsItIsLookedUpAndThePathInAscii)
{
    const Allowed allowed[] = {
        {"https://Bücher.Example/v1", "https://xn--bcher-kva.example/v1"},
        {"https://xn--bcher-kva.example/v1", "https://xn--bcher-kva.example/v1"},
        // one script per name part, whichever it is
        {"https://\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444/v1", "https://xn--e1afmkfd.xn--p1ai/v1"},
        {"https://\u65e5\u672c\u8a9e\u30c9\u30e1\u30a4\u30f3.jp/v1", "https://xn--eckwd4c7c5976acvb2w6i.jp/v1"},
        // full-width letters are the plain ones
        {"https://\uff45\uff58\uff41\uff4d\uff50\uff4c\uff45.com/v1", "https://example.com/v1"},
        {"https://example.com/v1/m\u00fcller", "https://example.com/v1/m%c3%bcller"},
    };
    for (const auto& [url, kept] : allowed) {
        const auto result = checkServerBase(url);
        ASSERT_TRUE(result.has_value()) << url << " refused: " << result.error().message;
        EXPECT_EQ(*result, kept) << url;
        const auto again = checkServerBase(*result);
        EXPECT_TRUE(again && *again == kept) << "kept " << kept << " reads otherwise";
    }
}

TEST(ServerBasePolicy, RefusesAddressesThatReadAsAnotherServer)
{
    const std::string invisible = "control characters or invisible marks";
    const std::string mixed = "mixes letters of different scripts";
    const std::string climbs = "encoded dot, slash or backslash";
    const Refused refused[] = {
        // shown reversed: reads as https://api.openai.com/...
        {"https://evil.example/v1/\u202Emoc.ia\u006e\u0065\u0070\u006f.ipa//:sptth", invisible},
        {"https://evil.example/v1/\u2067x\u2069", invisible},
        {"https://evil.example/\u200Ev1", invisible},
        {"https://api\u200D.openai.com/v1", invisible},
        {"https://evil.example/v1\t", invisible},
        {"https://evil.example/v1\x7f", invisible},
        {"https://evil.example/v1\xC2\x85", invisible},
        {"https://evil.example/v1\xff", invisible},
        // look-alikes: a Cyrillic "a", "p", "y" among Latin letters, also typed as punycode
        {"https://\u0430pi.openai.com/v1", mixed},
        {"https://\u0440\u0430\u0443\u0440\u0430l.com/v1", mixed},
        {"https://xn--pple-43d.com/v1", mixed},
        {"https://api.open\u03b1i.com/v1", mixed},
        // no valid name
        {"https://xn--zz.example/v1", "not a valid host name"},
        {"https://-evil.example/v1", "not a valid host name"},
        // a path that climbs out of the base once the server decodes it
        {"https://remote.example/v1/%2e%2e", climbs},
        {"https://remote.example/v1/..%2Fadmin", climbs},
        {"https://remote.example/v1/%5C..", climbs},
        {"https://remote.example/v1\\..\\admin", climbs},
        // kept, it would name another server after a restart
        {"hTtps:/%33333333//", "not a valid URL"},
        {"https://%33333333/v1", "not a valid URL"},
    };
    for (const auto& [url, because] : refused) {
        const auto result = checkServerBase(url);
        ASSERT_FALSE(result.has_value()) << url << " was kept as " << *result;
        EXPECT_NE(result.error().message.find(because), std::string::npos) << url << ": " << result.error().message;
    }
}

TEST(ServerBasePolicy, RequestsMayNotClimbOutOfTheBaseThroughEncodedSegments)
{
    const std::optional<std::string> base = "https://remote.example/api/v1";
    for (const auto* url : {"https://remote.example/api/v1/%2e%2e/%2e%2e/admin", "https://remote.example/api/v1/..%2fadmin",
             "https://remote.example/api/v1/%2E%2E/admin", "https://remote.example/api/v1/.%2e/admin",
             "https://remote.example/api/v1/..%5cadmin", "https://remote.example/api/v1/..\\admin"}) {
        const auto result = checkRequestUrl(url, base);
        ASSERT_FALSE(result.has_value()) << url << " sent as " << result->url;
        EXPECT_EQ(result.error().message,
            "Refused: the request address's path may not hold an encoded dot, slash or backslash")
            << url;
    }
    // Encoded characters that name no separator still go, as written.
    const auto spaced = checkRequestUrl("https://remote.example/api/v1/models/a%20b", base);
    ASSERT_TRUE(spaced.has_value()) << spaced.error().message;
    EXPECT_EQ(spaced->url, "https://remote.example/api/v1/models/a%20b");
}

} // namespace
