// Malformed arguments from a view are answered at once, before any work starts.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support.hpp"

namespace {

using nlohmann::json;
using namespace parlevo::test;

TEST(ServiceOperations, RefuseMalformedArgumentsAtOnce)
{
    const ServiceHost host;
    const auto& table = host.registry;

    struct Case {
        const char* operation;
        json args;
        std::string message;
    };
    const std::string url = "https://api.openai.com/v1/chat/completions";
    const Case cases[] = {
        {"http.request", json::array(), "The request must be an object"},
        {"http.request", json::object(), "Argument \"method\" must be a string"},
        {"http.request", {{"method", "POST"}}, "Argument \"url\" must be a string"},
        {"http.request", {{"method", "POST"}, {"url", 5}}, "Argument \"url\" must be a string"},
        {"http.request", {{"method", "POST"}, {"url", url}, {"headers", json::array()}},
            "Argument \"headers\" must be an object of strings"},
        {"http.request", {{"method", "POST"}, {"url", url}, {"headers", {{"X-Count", 1}}}},
            "Argument \"headers\" must be an object of strings"},
        {"http.request", {{"method", "POST"}, {"url", url}, {"body", {{"not", "text"}}}},
            "Argument \"body\" must be a string"},
        {"keyring.set", json::object(), "Argument \"key\" must be a string"},
        {"keyring.set", {{"key", 42}}, "Argument \"key\" must be a string"},
        {"keyring.set", {{"key", ""}}, "An empty key cannot be stored; remove the key instead"},
    };
    for (const auto& [operation, args, message] : cases) {
        const auto answer = start(table, operation, args);
        ASSERT_TRUE(answered(*answer)) << operation << " " << args.dump() << " was not answered at once";
        EXPECT_FALSE(answer->value) << args.dump();
        EXPECT_EQ(answer->error.value_or(""), message) << operation << " " << args.dump();
    }
}

} // namespace
