// Malformed arguments from a view are answered at once, before any work starts.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/operation_table.hpp"
#include "services/enhance.hpp"
#include "services/host_state.hpp"
#include "services/provider_answer.hpp"
#include "support.hpp"

namespace {

using nlohmann::json;
using namespace parlevo;
using namespace parlevo::test;

TEST(ServiceOperations, RefuseMalformedArgumentsAtOnce)
{
    ServiceHost provider;
    MemoryKeyring keyring;
    StateHost host(keyring);
    // The views' settings operations wait for the keys read at start.
    ASSERT_TRUE(call(host.registry, std::string(bridge::operations::kSettingsGet))->value);
    const int keyringCalls = keyring.calls();

    struct Case {
        std::string_view operation;
        json args;
        std::string message;
    };
    const std::string requestId = "Argument \"requestId\" must be a string of 1 to 200 characters";
    const std::string providerName = "Argument \"provider\" must be \"openai\", \"gemini\" or \"compatible\"";
    // A well-formed enhance request, changed as a JSON merge patch (null removes a member).
    const auto enhanceWith = [](const json& changes) {
        json args = {{"requestId", "r1"}, {"actionId", "makePolite"}, {"text", "hi"}};
        args.merge_patch(changes);
        return args;
    };
    const Case cases[] = {
        {bridge::operations::kEnhance, json::array(), "The request must be an object"},
        {bridge::operations::kEnhance, enhanceWith({{"requestId", nullptr}}), requestId},
        {bridge::operations::kEnhance, enhanceWith({{"requestId", ""}}), requestId},
        {bridge::operations::kEnhance, enhanceWith({{"requestId", 7}}), requestId},
        {bridge::operations::kEnhance, enhanceWith({{"requestId", std::string(201, 'x')}}), requestId},
        {bridge::operations::kEnhance, enhanceWith({{"actionId", nullptr}}),
            "Exactly one of the arguments \"actionId\" and \"instruction\" must be given"},
        {bridge::operations::kEnhance, enhanceWith({{"actionId", 4}}), "Argument \"actionId\" must be a string"},
        {bridge::operations::kEnhance, enhanceWith({{"text", 5}}), "Argument \"text\" must be a string"},
        {bridge::operations::kEnhanceCancel, json::object(), requestId},
        {bridge::operations::kEnhanceCancel, {{"requestId", 1}}, requestId},
        {bridge::operations::kServerModels, json::array(), "The request must be an object"},
        {bridge::operations::kServerModels, json::object(), "Argument \"baseUrl\" must be a string"},
        {bridge::operations::kServerModels, {{"baseUrl", "https://llm.example.com/v1"}, {"key", 5}},
            "Argument \"key\" must be a string"},
        // A line break would end the Authorization header and start another one.
        {bridge::operations::kServerModels, {{"baseUrl", "https://llm.example.com/v1"}, {"key", "sk\r\nX-Other: 1"}},
            std::string(services::answer_message::kInvalidKey)},
        {bridge::operations::kCredentialsSet, json::object(), providerName},
        {bridge::operations::kCredentialsSet, {{"provider", "anthropic"}, {"key", "sk-1"}}, providerName},
        {bridge::operations::kCredentialsSet, {{"provider", "openai"}}, "Argument \"key\" must be a string"},
        {bridge::operations::kCredentialsSet, {{"provider", "openai"}, {"key", 42}}, "Argument \"key\" must be a string"},
        {bridge::operations::kCredentialsSet, {{"provider", "openai"}, {"key", ""}},
            "An empty key cannot be stored; remove the key instead"},
        {bridge::operations::kCredentialsClear, {{"provider", 3}}, providerName},
        {bridge::operations::kSettingsUpdate, json::object(), "Argument \"changes\" must be an object"},
        {bridge::operations::kSettingsUpdate, {{"changes", json::array()}}, "Argument \"changes\" must be an object"},
        {bridge::operations::kRecordsImport, {{"settings", 5}}, "Argument \"settings\" must be a string or null"},
    };
    for (const auto& [operation, args, message] : cases) {
        const std::string name(operation);
        const auto& table = provider.registry.find(name) ? provider.registry : host.registry;
        const auto answer = start(table, name, args);
        ASSERT_TRUE(answered(*answer)) << name << " " << args.dump() << " was not answered at once";
        EXPECT_FALSE(answer->value) << args.dump();
        EXPECT_EQ(answer->error.value_or(""), message) << name << " " << args.dump();
    }
    EXPECT_EQ(keyring.calls(), keyringCalls) << "a refused request reached the keyring";
}

} // namespace
