#include <gtest/gtest.h>

#include "bridge/json_text.hpp"
#include "bridge/request.hpp"

using namespace parlevo::bridge;

TEST(RequestDecoding, ReadsTheNameAndTheArguments)
{
    auto request = decodeRequest(R"({"name":"clipboard.writeText","args":{"text":"h\u00e9 \ud83d\ude00"}})");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request.value().name, "clipboard.writeText");
    EXPECT_EQ(request.value().args["text"], "h\u00e9 \U0001F600");

    for (const char* text : {R"({"name":"app.name"})", R"({"name":"app.name","args":null})"}) {
        auto noArgs = decodeRequest(text);
        ASSERT_TRUE(noArgs.has_value()) << text;
        EXPECT_TRUE(noArgs.value().args.is_object()) << text;
    }

    // What else a message holds is no part of the request: every name is an operation.
    auto withKind = decodeRequest(R"({"kind":"command","name":"get_selected_text","args":{"a":1}})");
    ASSERT_TRUE(withKind.has_value());
    EXPECT_EQ(withKind.value().name, "get_selected_text");
    EXPECT_EQ(withKind.value().args, (nlohmann::json{{"a", 1}}));
}

TEST(RequestDecoding, RefusesMalformedMessagesWithAClearReason)
{
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"not json", "Request is not valid JSON"},
        {"", "Request is not valid JSON"},
        {R"({"name":"x")", "Request is not valid JSON"},
        {"[1,2]", "Request must be a JSON object"},
        {"null", "Request must be a JSON object"},
        {R"({"args":{}})", "Request has no name"},
        {R"({"name":7})", "Request has no name"},
        {R"({"name":null})", "Request has no name"},
        {"{\"name\":\"\xff\xfe\"}", "Request is not valid UTF-8"},
        {std::string(kMaxMessageBytes + 1, ' '), "Request is larger than the 64 MiB limit"},
        // Numbers beyond a double's range once killed the host with an uncaught out_of_range.
        {R"({"name":"app.name","args":{"a":1e999}})", "Request is not valid JSON"},
        {"1e400", "Request is not valid JSON"},
        {"-1e400", "Request is not valid JSON"},
        // Deep enough to overflow the stack of any recursive walk over the arguments.
        {R"({"name":"window.create","args":)" + std::string(200000, '[') + std::string(200000, ']') + "}",
            "Request is nested too deeply"},
    };
    for (const auto& c : cases) {
        auto decoded = decodeRequest(c.text);
        ASSERT_FALSE(decoded.has_value()) << c.text.substr(0, 40);
        EXPECT_EQ(decoded.error().message, c.message) << c.text.substr(0, 40);
    }
}

TEST(RequestDecoding, NestingIsCountedOutsideStringsOnly)
{
    const auto nested = [](int levels) {
        return R"({"name":"x","args":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    };
    EXPECT_TRUE(decodeRequest(nested(kMaxNesting)).has_value());
    EXPECT_FALSE(decodeRequest(nested(kMaxNesting + 1)).has_value());

    // Brackets, an escaped backslash and an escaped quote inside a text are not nesting.
    const std::string json = std::string(1000, '[') + R"(\\\")" + std::string(1000, '{');
    auto decoded = decodeRequest(R"({"name":"x","args":{"text":")" + json + R"("}})");
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(decoded.value().args["text"], std::string(1000, '[') + R"(\")" + std::string(1000, '{'));
}

TEST(RequestDecoding, AcceptsMessagesOfManyMegabytes)
{
    const std::string text(20u * 1024u * 1024u, 'a');
    auto decoded = decodeRequest(R"({"name":"clipboard.writeText","args":{"text":")" + text + "\"}}");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded.value().args["text"].get<std::string>().size(), text.size());
}

TEST(JsonText, InvalidUtf8NeverReachesTheEncoder)
{
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"plain", true},
        {"line\nbreak \t tab", true},
        {"\xc3\xa9", true},
        {"\xf0\x9f\x98\x80", true},
        {"\xff", false},
        {"\xc3", false},             // cut short
        {"\xc0\xaf", false},         // overlong
        {"\xed\xa0\x80", false},     // a lone surrogate
        {"\xf4\x90\x80\x80", false}, // past U+10FFFF
        {std::string("a\0b", 3), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(utf8String(c.bytes).has_value(), c.valid) << c.bytes;
    }
    nlohmann::json broken = {{"text", std::string("\xff")}};
    EXPECT_FALSE(dumpJson(broken).has_value());
    EXPECT_EQ(dumpJson({{"a", 1}, {"b", "\xc3\xa9"}}), R"({"a":1,"b":"é"})");
}
