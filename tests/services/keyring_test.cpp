// The API keys against a real Secret Service: the keyring itself, and the
// host's keys over it as the views see them (settings.get, credentials.set,
// credentials.clear), across restarts. Each suite needs its own surroundings,
// which CTest gives it (see CMakeLists.txt): run by hand as
//   tests/session.sh ./parlevo_keyring_tests --gtest_filter='KeyringSession.*'
// and likewise for each KeyringLocked test (it leaves the keyring locked) and,
// under a bus without a keyring, KeyringNoService.
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <nlohmann/json.hpp>

#include "bridge/operation_table.hpp"
#include "linux/secret_keyring.hpp"
#include "services/credentials.hpp"
#include "services/host_state.hpp"
#include "support.hpp"

namespace {

using nlohmann::json;
using namespace parlevo;
using namespace parlevo::test;
using services::ProviderId;

// The attributes other tools find the keys by.
const std::string kService = "com.brinvale.parlevo";
const char* const kProviders[] = {"openai", "gemini", "compatible"};
const std::string kLocked = "The system keyring is locked";
const std::string kLockedStore = "The system keyring is locked; unlock it and try again";
const std::string kNotAvailable = "The system keyring is not available: ";

bool environmentIs(const char* name)
{
    const char* value = std::getenv(name);
    return value && std::string(value) == "1";
}

// A provider's key as settings.get shows it.
json keyState(bool stored, const std::string& lastFour, const std::optional<std::string>& problem = std::nullopt)
{
    return {{"stored", stored}, {"lastFour", lastFour}, {"storage", problem ? "memory-only" : "keyring"},
        {"problem", problem ? json(*problem) : json(nullptr)}};
}

class KeyringTest : public ::testing::Test {
protected:
    void startHost() { host_ = std::make_unique<StateHost>(keyring_); }

    // The keys' states an operation answers with; it must not fail.
    json keysAfter(std::string_view operation, const json& args = json::object())
    {
        const auto answer = call(host_->registry, std::string(operation), args);
        EXPECT_TRUE(answer->value) << operation << ": " << answer->error.value_or("");
        return answer->value.value_or(json())["keys"];
    }
    json keys() { return keysAfter(bridge::operations::kSettingsGet); }
    json setKey(const char* provider, const std::string& key)
    {
        return keysAfter(bridge::operations::kCredentialsSet, {{"provider", provider}, {"key", key}})[provider];
    }
    json clearKey(const char* provider)
    {
        return keysAfter(bridge::operations::kCredentialsClear, {{"provider", provider}})[provider];
    }
    std::string refusal(std::string_view operation, const json& args)
    {
        const auto answer = call(host_->registry, std::string(operation), args);
        EXPECT_FALSE(answer->value) << operation << " " << args.dump().substr(0, 80) << " was accepted";
        return answer->error.value_or("");
    }

    linux_glib::SecretKeyring keyring_;
    std::unique_ptr<StateHost> host_;
};

class KeyringSession : public KeyringTest {
protected:
    void SetUp() override
    {
        if (!environmentIs("PARLEVO_IN_SESSION"))
            GTEST_SKIP() << "needs the keyring session of tests/session.sh";
        // Each test starts from a keyring without Parlevo's items.
        for (const auto id : services::kProviderIds)
            ASSERT_TRUE(keyring_.remove(services::keyItemOf(id), services::keyringDeadline()));
        ASSERT_TRUE(keyring_.remove(services::earlierVersionsKeyItem(), services::keyringDeadline()));
        startHost();
    }

    std::optional<std::string> read(const ports::KeyItem& item)
    {
        auto reading = keyring_.read(item, services::keyringDeadline());
        EXPECT_TRUE(reading) << reading.error().message;
        return reading ? *reading : std::nullopt;
    }

    static std::optional<std::string> secretToolLookup(const std::string& account)
    {
        const auto result = runProcess({"secret-tool", "lookup", "service", kService, "account", account});
        if (result.status != 0)
            return std::nullopt;
        return result.output;
    }

    // What `secret-tool search` shows of the items under `account`.
    static std::string listing(const std::string& account)
    {
        return runProcess({"secret-tool", "search", "--all", "service", kService, "account", account}, {}, true).output;
    }

    static int storedItems(const std::string& account)
    {
        const auto shown = listing(account);
        int items = 0;
        for (size_t at = shown.find("\n[/"); at != std::string::npos; at = shown.find("\n[/", at + 1))
            ++items;
        return items + (shown.starts_with("[/") ? 1 : 0);
    }
};

TEST_F(KeyringSession, StoresReadsOverwritesAndRemovesAnItem)
{
    const auto item = services::keyItemOf(ProviderId::openai);
    EXPECT_EQ(read(item), std::nullopt);

    const std::string first = "sk-proj-first key/with+symbols=";
    ASSERT_TRUE(keyring_.store(item, first, services::keyringDeadline()));
    EXPECT_EQ(read(item), first);
    EXPECT_EQ(secretToolLookup("api-key-openai"), first)
        << "not under service com.brinvale.parlevo, account api-key-openai";
    EXPECT_NE(listing("api-key-openai").find("label = Parlevo API key for OpenAI"), std::string::npos)
        << "keyring managers show another name:\n" << listing("api-key-openai");

    const std::string second = "AIza-second-Schlüssel-🔑";
    ASSERT_TRUE(keyring_.store(item, second, services::keyringDeadline()));
    EXPECT_EQ(read(item), second);
    EXPECT_EQ(storedItems("api-key-openai"), 1) << "overwriting made a second item";

    ASSERT_TRUE(keyring_.remove(item, services::keyringDeadline()));
    EXPECT_EQ(read(item), std::nullopt);
    EXPECT_EQ(secretToolLookup("api-key-openai"), std::nullopt);
    EXPECT_TRUE(keyring_.remove(item, services::keyringDeadline())) << "removing a missing item is not a failure";
}

TEST_F(KeyringSession, KeepsEachProvidersKeyInItsOwnItemAndReadsThemBackAtTheNextStart)
{
    for (const char* provider : kProviders) {
        const std::string key = std::string("key-") + provider + "-0123";
        EXPECT_EQ(setKey(provider, key), keyState(true, "0123")) << provider;
        EXPECT_EQ(secretToolLookup(std::string("api-key-") + provider), key);
    }
    host_->restart();
    const auto atStart = keys();
    for (const char* provider : kProviders) {
        EXPECT_EQ(atStart[provider], keyState(true, "0123")) << provider;
        EXPECT_EQ(host_->state->keyOf(provider), std::string("key-") + provider + "-0123");
    }

    // Clearing one provider's key leaves the others'.
    EXPECT_EQ(clearKey("gemini"), keyState(false, ""));
    EXPECT_EQ(secretToolLookup("api-key-gemini"), std::nullopt);
    EXPECT_EQ(clearKey("gemini"), keyState(false, "")) << "clearing a missing key is not a failure";
    host_->restart();
    const auto after = keys();
    EXPECT_EQ(after["gemini"], keyState(false, ""));
    EXPECT_EQ(after["openai"], keyState(true, "0123"));
    EXPECT_EQ(after["compatible"], keyState(true, "0123"));
}

TEST_F(KeyringSession, FindsAKeyAnotherToolStoredUnderTheSameAttributes)
{
    const std::vector<std::string> store = {
        "secret-tool", "store", "--label=by hand", "service", kService, "account", "api-key-gemini"};
    const auto stored = runProcess(store, "sk-by-hand-5678");
    ASSERT_EQ(stored.status, 0);
    host_->restart();
    EXPECT_EQ(keys()["gemini"], keyState(true, "5678"));
    EXPECT_EQ(host_->state->keyOf("gemini"), "sk-by-hand-5678");
}

TEST_F(KeyringSession, TheKeyOfEarlierVersionsMovesToTheProviderInForce)
{
    keysAfter(bridge::operations::kSettingsUpdate, {{"changes", {{"provider", "gemini"}}}});
    ASSERT_TRUE(keyring_.store(services::earlierVersionsKeyItem(), "sk-earlier-1234", services::keyringDeadline()));
    EXPECT_EQ(secretToolLookup("api-key"), "sk-earlier-1234");

    host_->restart();
    const auto atStart = keys();
    EXPECT_EQ(atStart["gemini"], keyState(true, "1234"));
    EXPECT_EQ(atStart["openai"], keyState(false, ""));
    EXPECT_EQ(secretToolLookup("api-key-gemini"), "sk-earlier-1234");
    EXPECT_EQ(secretToolLookup("api-key"), std::nullopt) << "the old copy stayed once the new item held the key";
}

TEST_F(KeyringSession, RefusesWhatIsTooLongToBeAKeyAndKeepsTheKeyStored)
{
    EXPECT_EQ(setKey("openai", "sk-kept-0000"), keyState(true, "0000"));
    const std::string tooLong = "This key is too long to be an API key (more than 4 KB); check what was pasted";
    for (const std::size_t size : {std::size_t{4097}, std::size_t{10} << 20}) {
        const json args = {{"provider", "openai"}, {"key", std::string(size, 'k')}};
        EXPECT_EQ(refusal(bridge::operations::kCredentialsSet, args), tooLong) << size << " bytes";
    }
    EXPECT_EQ(keys()["openai"], keyState(true, "0000"));
    EXPECT_EQ(secretToolLookup("api-key-openai"), "sk-kept-0000");

    const std::string longest(4096, 'k');
    EXPECT_EQ(setKey("openai", longest), keyState(true, "kkkk"));
    EXPECT_EQ(secretToolLookup("api-key-openai"), longest);
}

TEST_F(KeyringSession, KeepsTheLastOfKeyChangesSentTogether)
{
    // A view that saves and at once clears the key must end with no key, and the
    // other way round with the key.
    const json store = {{"provider", "openai"}, {"key", "sk-raced-5555"}};
    const json clear = {{"provider", "openai"}};
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto stored = start(host_->registry, std::string(bridge::operations::kCredentialsSet), store);
        const auto cleared = start(host_->registry, std::string(bridge::operations::kCredentialsClear), clear);
        await(*stored);
        await(*cleared);
        EXPECT_EQ(keys()["openai"], keyState(false, ""));
        EXPECT_EQ(secretToolLookup("api-key-openai"), std::nullopt);

        const auto clearedFirst = start(host_->registry, std::string(bridge::operations::kCredentialsClear), clear);
        const auto storedLast = start(host_->registry, std::string(bridge::operations::kCredentialsSet), store);
        await(*clearedFirst);
        await(*storedLast);
        EXPECT_EQ(keys()["openai"], keyState(true, "5555"));
        EXPECT_EQ(secretToolLookup("api-key-openai"), "sk-raced-5555");
        EXPECT_EQ(clearKey("openai"), keyState(false, ""));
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
    EXPECT_EQ(setKey("openai", key), keyState(true, "1234"));
    lockDefaultCollection();

    // The next start cannot read it, and says why rather than that there is none.
    host_->restart();
    const auto atStart = keys();
    EXPECT_EQ(atStart["openai"], keyState(false, "", kLocked));
    EXPECT_EQ(atStart.dump().find(key), std::string::npos);

    // Neither may overwrite or remove what the locked keyring holds, nor wait on
    // a password prompt: a new key serves this run from memory.
    EXPECT_EQ(setKey("openai", "sk-other-5678"), keyState(true, "5678", kLockedStore));
    EXPECT_EQ(host_->state->keyOf("openai"), "sk-other-5678");
    EXPECT_EQ(clearKey("openai"), keyState(false, "", kLocked));
}

TEST_F(KeyringLocked, WithoutTheKeyIsUnavailableNotMissing)
{
    // A locked keyring may hide its items; "missing" would be a guess.
    lockDefaultCollection();
    host_->restart();
    for (const char* provider : kProviders)
        EXPECT_EQ(keys()[provider], keyState(false, "", kLocked)) << provider;
    EXPECT_EQ(setKey("gemini", "sk-new-9999"), keyState(true, "9999", kLockedStore));
}

class KeyringNoService : public KeyringTest {
protected:
    void SetUp() override
    {
        if (!environmentIs("PARLEVO_BARE_BUS"))
            GTEST_SKIP() << "needs a session bus without a Secret Service";
        startHost();
    }
};

TEST_F(KeyringNoService, EveryOperationSaysTheKeyringIsNotAvailable)
{
    const auto notAvailable = [](const json& state) {
        return state["storage"] == "memory-only" && state["problem"].is_string()
            && state["problem"].get<std::string>().starts_with(kNotAvailable);
    };
    const auto atStart = keys();
    for (const char* provider : kProviders) {
        EXPECT_TRUE(notAvailable(atStart[provider])) << atStart[provider].dump();
        EXPECT_EQ(atStart[provider]["stored"], false) << provider;
    }

    const std::string key = "sk-nowhere-to-go-5678";
    const auto stored = setKey("compatible", key);
    EXPECT_TRUE(notAvailable(stored)) << stored.dump();
    EXPECT_EQ(stored["lastFour"], "5678") << "the key serves this run from memory";
    EXPECT_EQ(stored.dump().find(key), std::string::npos);
    const auto cleared = clearKey("compatible");
    EXPECT_TRUE(notAvailable(cleared)) << cleared.dump();
    EXPECT_EQ(cleared["stored"], false);
}

// A Secret Service that holds the name and never answers.
class KeyringStalled : public KeyringTest {
protected:
    void SetUp() override
    {
        const char* program = std::getenv("PARLEVO_STALLED_SERVICE");
        if (!program)
            GTEST_SKIP() << "needs a bus with the stalled service (see CMakeLists.txt)";
        service_ = std::make_unique<ChildProcess>(std::vector<std::string>{program});
        ASSERT_EQ(service_->readLine(), "ready");
        startHost();
    }
    std::unique_ptr<ChildProcess> service_;
};

TEST_F(KeyringStalled, EveryRequestGivesUpAndNoneWaitsBehindAnother)
{
    const std::string notResponding = "The system keyring is not responding";
    for (const char* provider : kProviders)
        EXPECT_EQ(keys()[provider], keyState(false, "", notResponding)) << provider;

    // Sent together: the queue runs them one by one, yet each is bounded from
    // when it was sent, so the last is not held up by the one before it.
    const auto stored = start(
        host_->registry, std::string(bridge::operations::kCredentialsSet), {{"provider", "openai"}, {"key", "sk-stalled-9012"}});
    const auto cleared = start(host_->registry, std::string(bridge::operations::kCredentialsClear), {{"provider", "openai"}});
    await(*stored);
    await(*cleared);
    ASSERT_TRUE(stored->value && cleared->value) << stored->error.value_or("") << cleared->error.value_or("");
    EXPECT_EQ((*stored->value)["keys"]["openai"]["problem"], notResponding);
    EXPECT_EQ((*cleared->value)["keys"]["openai"], keyState(false, "", notResponding));
}

} // namespace
