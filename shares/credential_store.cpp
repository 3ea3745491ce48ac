/*
 * Keeps passwords in the desktop keyring through libsecret, and falls back to a per-process map
 * when no keyring can be reached. Every public method takes lock_ first. KeyringUsable then probes
 * the session bus and the Secret Service once and caches the answer for the life of the process.
 * Remember prefers the keyring and drops any in-memory copy once the password is stored there.
 * Recall, Forget and RecallAnyUser consult the map before the keyring.
 */
#include "shares/credential_store.h"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>

#include "shares/credentials.h"

namespace shares {
namespace {

// Items are matched by the three string attributes, and the nullptr entry ends the attribute list;
// being static, the same schema object is passed to every libsecret call.
const SecretSchema* Schema() {
    static const SecretSchema schema = {"org.kdra.orvo.Password",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"protocol", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// A session bus is there when its address is set or the standard per-user socket exists.
// Without one, libsecret would try to launch a bus of its own.
bool SessionBusConfigured() {
    // A set address is accepted as it is; only without one is the socket under XDG_RUNTIME_DIR
    // checked, and it must be a socket, not just any file.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    struct stat st {};
    return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The session bus connection is shared by the process; it must not end the program when the
// bus goes away (a keyring that stops is not a reason to lose the user's work).
bool KeepProcessWhenBusCloses() {
    GError* error = nullptr;
    // g_bus_get_sync returns the process-wide shared connection with a new reference, so unreffing
    // it below leaves that connection open with exit-on-close turned off.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_object_unref(bus);
    return true;
}

bool ServiceAnswers() {
    GError* error = nullptr;
    // Opening a session shows that a Secret Service answers on the bus; the object is only a probe
    // and is released at once.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        g_clear_error(&error);
        return false;
    }
    g_object_unref(service);
    return true;
}

}  // namespace

CredentialStore& CredentialStore::Instance() {
    static CredentialStore store;
    return store;
}

std::string CredentialStore::MemoryKey(const SecretKey& key) {
    // NUL separators: no field can contain one, so distinct keys never collide.
    return key.protocol + std::string(1, '\0') + key.server + std::string(1, '\0') + key.user;
}

bool CredentialStore::KeyringUsable() {
    // Called only with lock_ held. The && chain stops at the first failure, so no bus connection
    // is attempted when none is configured. A false answer is cached too, so a keyring started
    // later is not seen by this process.
    if (!keyringAnswered_) {
        keyringAnswered_ = SessionBusConfigured() && KeepProcessWhenBusCloses() && ServiceAnswers();
    }
    return *keyringAnswered_;
}

SecretPersistence CredentialStore::Remember(const SecretKey& key, const std::string& password) {
    std::lock_guard guard(lock_);
    if (KeyringUsable()) {
        const std::string label = "Direredo " + key.protocol + "://" + key.user + "@" + key.server;
        GError* error = nullptr;
        // The error detail is discarded; only the returned flag decides between keyring and
        // memory.
        gboolean stored = secret_password_store_sync(
            Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr, &error,
            "protocol", key.protocol.c_str(), "server", key.server.c_str(), "user",
            key.user.c_str(), nullptr);
        g_clear_error(&error);
        if (stored) {
            // Once the keyring holds the password, an older session-only copy is wiped and
            // removed, since every lookup reads the map first and would otherwise return the old
            // value.
            auto old = sessionOnly_.find(MemoryKey(key));
            if (old != sessionOnly_.end()) {
                WipeSecret(old->second);
                sessionOnly_.erase(old);
            }
            return SecretPersistence::kKeyring;
        }
    }
    // Reached when the keyring is unusable or the store failed; the previous value is wiped before
    // it is overwritten.
    std::string& slot = sessionOnly_[MemoryKey(key)];
    WipeSecret(slot);
    slot = password;
    return SecretPersistence::kSessionOnly;
}

std::optional<std::string> CredentialStore::Recall(const SecretKey& key) {
    std::lock_guard guard(lock_);
    auto memory = sessionOnly_.find(MemoryKey(key));
    if (memory != sessionOnly_.end())
        return memory->second;
    if (!KeyringUsable())
        return std::nullopt;
    GError* error = nullptr;
    // Any lookup error is treated like a missing item.
    gchar* secret = secret_password_lookup_sync(Schema(), nullptr, &error, "protocol",
                                                key.protocol.c_str(), "server", key.server.c_str(),
                                                "user", key.user.c_str(), nullptr);
    g_clear_error(&error);
    if (!secret)
        return std::nullopt;
    std::string password = secret;
    secret_password_free(secret);  // wipes the library's copy
    return password;
}

void CredentialStore::Forget(const SecretKey& key) {
    std::lock_guard guard(lock_);
    auto memory = sessionOnly_.find(MemoryKey(key));
    if (memory != sessionOnly_.end()) {
        WipeSecret(memory->second);
        sessionOnly_.erase(memory);
    }
    if (!KeyringUsable())
        return;
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, "protocol", key.protocol.c_str(),
                               "server", key.server.c_str(), "user", key.user.c_str(), nullptr);
    g_clear_error(&error);
}

std::optional<std::string> CredentialStore::RecallAnyUser(SecretKey& key) {
    std::lock_guard guard(lock_);
    // Same layout as MemoryKey with the user left off, so a prefix match finds every user of this
    // protocol and server; the map is ordered, so the user that sorts first wins.
    const std::string prefix =
        key.protocol + std::string(1, '\0') + key.server + std::string(1, '\0');
    for (const auto& [stored, password] : sessionOnly_) {
        if (stored.compare(0, prefix.size(), prefix) == 0) {
            key.user = stored.substr(prefix.size());
            return password;
        }
    }
    if (!KeyringUsable())
        return std::nullopt;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    g_clear_error(&error);
    if (service == nullptr)
        return std::nullopt;
    GHashTable* attributes = secret_attributes_build(Schema(), "protocol", key.protocol.c_str(),
                                                     "server", key.server.c_str(), nullptr);
    // Searching by protocol and server only matches every user. The flags unlock the items and
    // load their secrets so that secret_item_get_secret can return them. On failure items is null
    // and the loop below does nothing.
    GList* items = secret_service_search_sync(
        service, Schema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &error);
    g_clear_error(&error);
    g_hash_table_unref(attributes);
    std::optional<std::string> password;
    // The first item with both a user attribute and a text secret is taken; the loop stops once
    // password is set, but every item is still freed below.
    for (GList* at = items; at != nullptr && !password; at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        SecretValue* value = secret_item_get_secret(item);
        GHashTable* found = secret_item_get_attributes(item);
        const auto* user = static_cast<const char*>(g_hash_table_lookup(found, "user"));
        const char* text = value != nullptr ? secret_value_get_text(value) : nullptr;
        if (user != nullptr && text != nullptr) {
            key.user = user;
            password = std::string(text);
        }
        g_hash_table_unref(found);
        if (value != nullptr)
            secret_value_unref(value);  // wipes the library's copy
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(service);
    return password;
}

}  // namespace shares
