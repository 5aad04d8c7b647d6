// Malformed arguments from a view are answered at once, before any work starts.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
    ASSERT_TRUE(call(host.registry, std::string(services::kSettingsGet))->value);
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
        {services::kEnhanceOperation, json::array(), "The request must be an object"},
        {services::kEnhanceOperation, enhanceWith({{"requestId", nullptr}}), requestId},
        {services::kEnhanceOperation, enhanceWith({{"requestId", ""}}), requestId},
        {services::kEnhanceOperation, enhanceWith({{"requestId", 7}}), requestId},
        {services::kEnhanceOperation, enhanceWith({{"requestId", std::string(201, 'x')}}), requestId},
        {services::kEnhanceOperation, enhanceWith({{"actionId", nullptr}}), "Argument \"actionId\" must be a string"},
        {services::kEnhanceOperation, enhanceWith({{"text", 5}}), "Argument \"text\" must be a string"},
        {services::kEnhanceCancelOperation, json::object(), requestId},
        {services::kEnhanceCancelOperation, {{"requestId", 1}}, requestId},
        {services::kServerModelsOperation, json::array(), "The request must be an object"},
        {services::kServerModelsOperation, json::object(), "Argument \"baseUrl\" must be a string"},
        {services::kServerModelsOperation, {{"baseUrl", "https://llm.example.com/v1"}, {"key", 5}},
            "Argument \"key\" must be a string"},
        // A line break would end the Authorization header and start another one.
        {services::kServerModelsOperation, {{"baseUrl", "https://llm.example.com/v1"}, {"key", "sk\r\nX-Other: 1"}},
            std::string(services::answer_message::kInvalidKey)},
        {services::kCredentialsSet, json::object(), providerName},
        {services::kCredentialsSet, {{"provider", "anthropic"}, {"key", "sk-1"}}, providerName},
        {services::kCredentialsSet, {{"provider", "openai"}}, "Argument \"key\" must be a string"},
        {services::kCredentialsSet, {{"provider", "openai"}, {"key", 42}}, "Argument \"key\" must be a string"},
        {services::kCredentialsSet, {{"provider", "openai"}, {"key", ""}},
            "An empty key cannot be stored; remove the key instead"},
        {services::kCredentialsClear, {{"provider", 3}}, providerName},
        {services::kSettingsUpdate, json::object(), "Argument \"changes\" must be an object"},
        {services::kSettingsUpdate, {{"changes", json::array()}}, "Argument \"changes\" must be an object"},
        {services::kRecordsImport, {{"settings", 5}}, "Argument \"settings\" must be a string or null"},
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
