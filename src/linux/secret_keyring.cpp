#include "linux/secret_keyring.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <variant>

#include <libsecret/secret.h>

#include "context/identity.hpp"

namespace parlevo::linux_glib {
namespace {

// Found by `secret-tool lookup service <application id> account <the item's account>`.
constexpr const char* kService = context::kApplicationId.data(); // a literal, so NUL-terminated

// Not matching on the schema name also finds an item that another tool stored
// under the same two attributes.
const SecretSchema kSchema = {
    "com.brinvale.parlevo.ApiKey",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

constexpr const char* kLocked = "The system keyring is locked";
constexpr const char* kNotResponding = "The system keyring is not responding";

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Object = std::unique_ptr<T, ObjectUnref>;

struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ObjectListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

class ErrorSlot {
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot()
    {
        if (error_)
            g_error_free(error_);
    }
    GError** out() { return &error_; }
    explicit operator bool() const { return error_ != nullptr; }
    // The service's own words, without the D-Bus error name in front.
    std::string message() const
    {
        if (!error_)
            return "unknown error";
        g_dbus_error_strip_remote_error(error_);
        return error_->message;
    }

private:
    GError* error_ = nullptr;
};

// Cancels the keyring calls of one operation when its deadline passes: a
// stalled Secret Service would otherwise hold them for D-Bus's 25 s per call.
class Watchdog {
public:
    explicit Watchdog(std::chrono::steady_clock::time_point deadline)
        : cancellable_(g_cancellable_new())
        , timer_([this, deadline](std::stop_token stop) {
            std::unique_lock lock(mutex_);
            wake_.wait_until(lock, stop, deadline, [] { return false; });
            if (!stop.stop_requested())
                g_cancellable_cancel(cancellable_.get());
        })
    {
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    GCancellable* cancellable() const { return cancellable_.get(); }
    bool fired() const { return g_cancellable_is_cancelled(cancellable_.get()); }

private:
    Object<GCancellable> cancellable_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread timer_; // last: stopped and joined before the members it uses go

};

std::unique_ptr<GHashTable, TableUnref> itemAttributes(const ports::KeyItem& item)
{
    return std::unique_ptr<GHashTable, TableUnref>(
        secret_attributes_build(&kSchema, "service", kService, "account", item.account.c_str(), nullptr));
}

struct Connection {
    Object<SecretService> service;
    Object<SecretCollection> defaultCollection; // may be absent
    bool locked() const { return defaultCollection && secret_collection_get_locked(defaultCollection.get()); }
};

// A private connection per call: a keyring daemon restarted since the last call
// is simply found again.
Result<Connection> connect(const Watchdog& watchdog)
{
    Connection connection;
    ErrorSlot serviceError;
    connection.service.reset(secret_service_open_sync(
        SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, watchdog.cancellable(), serviceError.out()));
    if (watchdog.fired())
        return fail(kNotResponding);
    if (!connection.service)
        return fail("The system keyring is not available: " + serviceError.message());

    // A locked collection hides its items from a search without saying so; its
    // state is what tells "locked" from "no key".
    ErrorSlot aliasError;
    connection.defaultCollection.reset(secret_collection_for_alias_sync(connection.service.get(),
        SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, watchdog.cancellable(), aliasError.out()));
    if (watchdog.fired())
        return fail(kNotResponding);
    if (aliasError)
        return fail("The system keyring is not available: " + aliasError.message());
    return connection;
}

// A connection to change the item through: a locked keyring is refused, never unlocked.
Result<Connection> connectToChange(const Watchdog& watchdog)
{
    auto connected = connect(watchdog);
    if (connected && connected->locked())
        return fail(std::string(kLocked) + "; unlock it and try again");
    return connected;
}

} // namespace

Result<std::optional<std::string>> SecretKeyring::read(const ports::KeyItem& wanted, ports::Deadline deadline)
{
    const Watchdog watchdog(deadline);
    auto connected = connect(watchdog);
    if (!connected)
        return std::move(connected).error();
    const auto& connection = *connected;
    if (connection.locked())
        return fail(kLocked);

    ErrorSlot error;
    const auto attributes = itemAttributes(wanted);
    // Never SECRET_SEARCH_UNLOCK: that would prompt the user.
    const std::unique_ptr<GList, ObjectListFree> items(secret_service_search_sync(connection.service.get(), &kSchema,
        attributes.get(), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
        watchdog.cancellable(), error.out()));
    if (watchdog.fired())
        return fail(kNotResponding);
    if (error)
        return fail("The system keyring could not be searched: " + error.message());

    bool sawLocked = false;
    bool sawUnreadable = false;
    for (GList* entry = items.get(); entry; entry = entry->next) {
        auto* item = SECRET_ITEM(entry->data);
        if (secret_item_get_locked(item)) {
            sawLocked = true;
            continue;
        }
        const std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
        if (!value) {
            sawUnreadable = true;
            continue;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return std::optional<std::string>(std::string(bytes, length));
    }
    if (sawLocked)
        return fail(kLocked);
    if (sawUnreadable)
        return fail("The stored key could not be read from the system keyring");
    if (!connection.defaultCollection)
        return fail("The system keyring has no default collection");
    return std::optional<std::string>();
}

Result<void> SecretKeyring::store(const ports::KeyItem& item, const std::string& key, ports::Deadline deadline)
{
    const Watchdog watchdog(deadline);
    auto connected = connectToChange(watchdog);
    if (!connected)
        return std::move(connected).error();
    const auto& connection = *connected;
    if (!connection.defaultCollection)
        return fail("The system keyring has no default collection to store the key in");

    const std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(key.data(), static_cast<gssize>(key.size()), "text/plain"));
    const auto attributes = itemAttributes(item);
    const char* collectionPath = g_dbus_proxy_get_object_path(G_DBUS_PROXY(connection.defaultCollection.get()));
    ErrorSlot error;
    // Replaces an item with the same attributes in that collection.
    secret_service_store_sync(connection.service.get(), &kSchema, attributes.get(), collectionPath, item.label.c_str(),
        value.get(), watchdog.cancellable(), error.out());
    if (watchdog.fired())
        return fail(kNotResponding);
    if (!error)
        return {};
    auto message = error.message();
    if (message.find(key) != std::string::npos)
        message = "the service refused it";
    return fail("The key could not be stored in the system keyring: " + message);
}

Result<void> SecretKeyring::remove(const ports::KeyItem& item, ports::Deadline deadline)
{
    const Watchdog watchdog(deadline);
    auto connected = connectToChange(watchdog);
    if (!connected)
        return std::move(connected).error();
    const auto& connection = *connected;

    ErrorSlot error;
    const auto attributes = itemAttributes(item);
    // FALSE without an error means nothing matched: already removed.
    secret_service_clear_sync(connection.service.get(), &kSchema, attributes.get(), watchdog.cancellable(), error.out());
    if (watchdog.fired())
        return fail(kNotResponding);
    if (error)
        return fail("The key could not be removed from the system keyring: " + error.message());
    return {};
}

} // namespace parlevo::linux_glib
