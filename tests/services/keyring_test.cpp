// The keyring operations against a real Secret Service. Each suite needs its own
// surroundings, which CTest gives it (see CMakeLists.txt): run by hand as
//   tests/session.sh ./parlevo_keyring_tests --gtest_filter='KeyringSession.*'
// and likewise for each KeyringLocked test (it leaves the keyring locked) and,
// under a bus without a keyring, KeyringNoService.
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <nlohmann/json.hpp>

#include "support.hpp"

namespace {

using nlohmann::json;
using namespace parlevo::test;

const std::string kService = "com.brinvale.parlevo";

bool environmentIs(const char* name)
{
    const char* value = std::getenv(name);
    return value && std::string(value) == "1";
}

class KeyringOperations : public ::testing::Test {
protected:
    KeyringOperations() = default;

    json get()
    {
        const auto answer = call(table_, "keyring.get");
        EXPECT_TRUE(answer->value) << "keyring.get failed: " << answer->error.value_or("");
        return answer->value.value_or(json());
    }
    // The failure message, or nothing on success (which answers null).
    std::optional<std::string> set(const std::string& key)
    {
        return outcome(call(table_, "keyring.set", {{"key", key}}));
    }
    std::optional<std::string> remove() { return outcome(call(table_, "keyring.delete")); }

    static std::optional<std::string> outcome(const std::shared_ptr<Answer>& answer)
    {
        if (answer->value) {
            EXPECT_TRUE(answer->value->is_null()) << answer->value->dump();
        }
        return answer->error;
    }

    ServiceHost host_;
    const parlevo::bridge::Registry& table_ = host_.registry;
};

class KeyringSession : public KeyringOperations {
protected:
    void SetUp() override
    {
        if (!environmentIs("PARLEVO_IN_SESSION"))
            GTEST_SKIP() << "needs the keyring session of tests/session.sh";
        ASSERT_EQ(remove(), std::nullopt);
    }

    static std::optional<std::string> secretToolLookup()
    {
        const auto result = runProcess({"secret-tool", "lookup", "service", kService, "account", "api-key"});
        if (result.status != 0)
            return std::nullopt;
        return result.output;
    }

    static int storedItems()
    {
        const auto listing =
            runProcess({"secret-tool", "search", "--all", "service", kService, "account", "api-key"}, {}, true).output;
        int items = 0;
        for (size_t at = listing.find("\n[/"); at != std::string::npos; at = listing.find("\n[/", at + 1))
            ++items;
        return items + (listing.starts_with("[/") ? 1 : 0);
    }
};

TEST_F(KeyringSession, StoresReadsOverwritesAndRemovesTheKey)
{
    EXPECT_EQ(get(), json({{"status", "missing"}}));

    const std::string first = "sk-proj-first key/with+symbols=";
    ASSERT_EQ(set(first), std::nullopt);
    EXPECT_EQ(get(), json({{"status", "found"}, {"key", first}}));
    EXPECT_EQ(secretToolLookup(), first) << "not under service com.brinvale.parlevo, account api-key";

    const std::string second = "AIza-second-Schlüssel-🔑";
    ASSERT_EQ(set(second), std::nullopt);
    EXPECT_EQ(get(), json({{"status", "found"}, {"key", second}}));
    EXPECT_EQ(storedItems(), 1) << "overwriting made a second item";

    ASSERT_EQ(remove(), std::nullopt);
    EXPECT_EQ(get(), json({{"status", "missing"}}));
    EXPECT_EQ(secretToolLookup(), std::nullopt);
    EXPECT_EQ(remove(), std::nullopt) << "removing a missing key is not a failure";
}

TEST_F(KeyringSession, FindsAKeyStoredUnderTheSameAttributesByAnotherTool)
{
    const auto stored = runProcess(
        {"secret-tool", "store", "--label=by hand", "service", kService, "account", "api-key"}, "sk-by-hand");
    ASSERT_EQ(stored.status, 0);
    EXPECT_EQ(get(), json({{"status", "found"}, {"key", "sk-by-hand"}}));
}

TEST_F(KeyringSession, KeepsAKeyPerProviderBesideTheEarlierSingleKey)
{
    const auto withProvider = [](const char* provider, json args = json::object()) {
        args["provider"] = provider;
        return args;
    };
    const auto readKey = [&](const char* provider) {
        return call(table_, "keyring.get", withProvider(provider))->value.value_or(json());
    };
    ASSERT_EQ(set("sk-earlier"), std::nullopt);
    for (const char* provider : {"openai", "gemini", "compatible"})
        ASSERT_EQ(outcome(call(table_, "keyring.set", withProvider(provider, {{"key", std::string("key-") + provider}}))),
            std::nullopt) << provider;

    // Switching providers is reading another item: none overwrote another.
    for (const char* provider : {"openai", "gemini", "compatible"})
        EXPECT_EQ(readKey(provider), json({{"status", "found"}, {"key", std::string("key-") + provider}})) << provider;
    EXPECT_EQ(get(), json({{"status", "found"}, {"key", "sk-earlier"}}));
    const auto lookup = runProcess({"secret-tool", "lookup", "service", kService, "account", "api-key-gemini"});
    EXPECT_EQ(lookup.output, "key-gemini");

    // Moving the earlier key to its provider: store there, then remove the single item.
    ASSERT_EQ(outcome(call(table_, "keyring.delete", withProvider("gemini"))), std::nullopt);
    EXPECT_EQ(readKey("gemini"), json({{"status", "missing"}}));
    EXPECT_EQ(readKey("openai"), json({{"status", "found"}, {"key", "key-openai"}}));
    EXPECT_EQ(get(), json({{"status", "found"}, {"key", "sk-earlier"}}));

    for (const json& provider : {json("anthropic"), json(3)}) {
        const auto refused = call(table_, "keyring.get", {{"provider", provider}});
        EXPECT_EQ(refused->error.value_or(""), "Argument \"provider\" must be \"openai\", \"gemini\" or \"compatible\"");
    }
    for (const char* provider : {"openai", "compatible"})
        ASSERT_EQ(outcome(call(table_, "keyring.delete", withProvider(provider))), std::nullopt);
}

TEST_F(KeyringSession, RefusesWhatIsTooLongToBeAKeyAndKeepsTheKeyStored)
{
    ASSERT_EQ(set("sk-kept"), std::nullopt);
    const std::string tooLong = "This key is too long to be an API key (more than 4 KB); check what was pasted";
    for (const std::size_t size : {std::size_t{4097}, std::size_t{10} << 20})
        EXPECT_EQ(set(std::string(size, 'k')), tooLong) << size << " bytes";
    EXPECT_EQ(get(), json({{"status", "found"}, {"key", "sk-kept"}}));
    EXPECT_EQ(secretToolLookup(), "sk-kept");

    const std::string longest(4096, 'k');
    ASSERT_EQ(set(longest), std::nullopt);
    EXPECT_EQ(secretToolLookup(), longest);
}

TEST_F(KeyringSession, AnswersInTheOrderTheRequestsWereSent)
{
    // A view that saves and at once clears the key must end with no key, and the
    // other way round with the key.
    for (int round = 0; round < 5; ++round) {
        const auto stored = start(table_, "keyring.set", {{"key", "sk-raced"}});
        const auto removed = start(table_, "keyring.delete", json::object());
        await(*stored);
        await(*removed);
        EXPECT_EQ(get(), json({{"status", "missing"}})) << "round " << round;

        const auto clear = start(table_, "keyring.delete", json::object());
        const auto store = start(table_, "keyring.set", {{"key", "sk-kept"}});
        await(*clear);
        await(*store);
        EXPECT_EQ(get(), json({{"status", "found"}, {"key", "sk-kept"}})) << "round " << round;
        ASSERT_EQ(remove(), std::nullopt);
    }
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// Locks the default collection as the desktop does after a timeout; unlocking
// again would need a password prompt, so this suite runs in a session of its own.
void lockDefaultCollection()
{
    GError* error = nullptr;
    const std::unique_ptr<SecretService, ObjectUnref> service(
        secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
    ASSERT_TRUE(service) << error->message;
    const std::unique_ptr<SecretCollection, ObjectUnref> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    ASSERT_TRUE(collection) << (error ? error->message : "no default collection");
    GList objects{collection.get(), nullptr, nullptr};
    EXPECT_EQ(secret_service_lock_sync(service.get(), &objects, nullptr, nullptr, &error), 1)
        << (error ? error->message : "");
    if (error)
        g_error_free(error);
    ASSERT_TRUE(secret_collection_get_locked(collection.get()));
}

// Each test locks the keyring for good: CTest runs each in a session of its own.
class KeyringLocked : public KeyringSession {};

TEST_F(KeyringLocked, HoldingTheKeyIsUnavailableAndNeverPrompts)
{
    const std::string key = "sk-locked-away-1234";
    ASSERT_EQ(set(key), std::nullopt);
    lockDefaultCollection();

    const auto reading = get();
    EXPECT_EQ(reading["status"], "unavailable") << reading.dump();
    EXPECT_EQ(reading["reason"], "The system keyring is locked");
    EXPECT_EQ(reading.dump().find(key), std::string::npos);

    // Neither may overwrite or remove what the locked keyring holds, nor wait on
    // a password prompt.
    for (const auto& failure : {set("sk-other"), remove()}) {
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure, "The system keyring is locked; unlock it and try again");
    }
}

TEST_F(KeyringLocked, WithoutTheKeyIsUnavailableNotMissing)
{
    // A locked keyring may hide its items; "missing" would be a guess.
    lockDefaultCollection();
    EXPECT_EQ(get(), json({{"status", "unavailable"}, {"reason", "The system keyring is locked"}}));
    EXPECT_EQ(set("sk-new"), "The system keyring is locked; unlock it and try again");
}

class KeyringNoService : public KeyringOperations {
protected:
    void SetUp() override
    {
        if (!environmentIs("PARLEVO_BARE_BUS"))
            GTEST_SKIP() << "needs a session bus without a Secret Service";
    }
};

TEST_F(KeyringNoService, EveryOperationSaysTheKeyringIsNotAvailable)
{
    const auto reading = get();
    EXPECT_EQ(reading["status"], "unavailable") << reading.dump();
    EXPECT_TRUE(reading["reason"].get<std::string>().starts_with("The system keyring is not available: "))
        << reading.dump();

    const std::string key = "sk-nowhere-to-go-5678";
    for (const auto& failure : {set(key), remove()}) {
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->starts_with("The system keyring is not available: ")) << *failure;
        EXPECT_EQ(failure->find(key), std::string::npos);
    }
}

// A Secret Service that holds the name and never answers.
class KeyringStalled : public KeyringOperations {
protected:
    void SetUp() override
    {
        const char* program = std::getenv("PARLEVO_STALLED_SERVICE");
        if (!program)
            GTEST_SKIP() << "needs a bus with the stalled service (see CMakeLists.txt)";
        service_ = std::make_unique<ChildProcess>(std::vector<std::string>{program});
        ASSERT_EQ(service_->readLine(), "ready");
    }
    std::unique_ptr<ChildProcess> service_;
};

TEST_F(KeyringStalled, EveryRequestGivesUpAndNoneWaitsBehindAnother)
{
    // Sent together: the queue runs them one by one, yet each is bounded from
    // when it was sent, so the last is not held up by the two before it.
    const std::string key = "sk-stalled-9012";
    auto reading = start(table_, "keyring.get", json::object());
    auto stored = start(table_, "keyring.set", {{"key", key}});
    auto removed = start(table_, "keyring.delete", json::object());

    await(*reading);
    ASSERT_TRUE(reading->value) << reading->error.value_or("");
    EXPECT_EQ(*reading->value, json({{"status", "unavailable"}, {"reason", "The system keyring is not responding"}}));
    for (const auto& answer : {stored, removed}) {
        await(*answer);
        EXPECT_EQ(answer->error, "The system keyring is not responding");
    }
}

} // namespace
