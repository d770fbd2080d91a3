/*
 * Keeps passwords in the desktop keyring through libsecret's blocking calls, so each function
 * returns only after the keyring has answered. Store, lookup and clear share one schema and one
 * service and account pair, which is how they reach the same items.
 */
#include "remote/keyring/SecretItems.h"

#include <libsecret/secret.h>

namespace {

// Items stored under another value would no longer be found.
constexpr const char* service = "org.pelinor.sftp";

// Items are found by the two attributes alone (no schema-name attribute), so
// other Secret Service clients such as secret-tool see the same items.
const SecretSchema* schema()
{
    static const SecretSchema instance = [] {
        // Zeroing also ends the attribute list: libsecret stops at the first null name, here the
        // third entry.
        SecretSchema s{};
        s.name = "org.pelinor.sftp.Password";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &instance;
}

// Frees error, so the caller's pointer is dead afterwards.
std::string takeMessage(GError* error)
{
    std::string message = error != nullptr && error->message != nullptr ? error->message : "";
    g_clear_error(&error);
    return message;
}

} // namespace

namespace SecretItems {

std::optional<std::string> store(const std::string& account, const std::string& secret)
{
    // The label is what keyring managers show: service and account, nothing secret.
    const std::string label = std::string(service) + " " + account;
    GError* error = nullptr;
    // The last nullptr ends the attribute pairs; the one before &error means no cancellable.
    const gboolean stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                   nullptr, &error, "service", service, "account", account.c_str(), nullptr);
    if (stored)
        return std::nullopt;
    return takeMessage(error);
}

std::optional<std::string> lookup(const std::string& account)
{
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "service", service, "account",
                                               account.c_str(), nullptr);
    g_clear_error(&error);
    if (found == nullptr)
        return std::nullopt;
    std::optional<std::string> secret;
    if (g_utf8_validate(found, -1, nullptr))
        secret = std::string(found);
    // Wipes and frees libsecret's buffer, also when the text was rejected; secret holds its own
    // copy.
    secret_password_free(found);
    return secret;
}

void clear(const std::string& account)
{
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", service, "account", account.c_str(),
                               nullptr);
    g_clear_error(&error);
}

} // namespace SecretItems
