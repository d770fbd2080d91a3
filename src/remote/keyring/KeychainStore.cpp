/*
 * Carries passwords between Qt strings and the plain C++ SecretItems calls, converting to UTF-8 on
 * the way in and back on the way out, with the site id as the account.
 */
#include "remote/KeychainStore.h"

#include "remote/keyring/SecretItems.h"

namespace KeychainStore {

void setPassword(const QString& password, const QString& siteID)
{
    storePassword(password, siteID);
}

std::optional<QString> storePassword(const QString& password, const QString& siteID)
{
    // Always delete, then add: at most one item per site, never an update.
    const std::string account = siteID.toStdString();
    SecretItems::clear(account);
    const std::optional<std::string> failure = SecretItems::store(account, password.toStdString());
    if (!failure)
        return std::nullopt;
    // A returned value means failure, so a reason without text is given words of its own.
    return failure->empty() ? QStringLiteral("原因不明") : QString::fromStdString(*failure);
}

QString password(const QString& siteID)
{
    const std::optional<std::string> secret = SecretItems::lookup(siteID.toStdString());
    // No item and an unreadable one look alike to the caller: a null string.
    return secret ? QString::fromStdString(*secret) : QString();
}

void deletePassword(const QString& siteID)
{
    SecretItems::clear(siteID.toStdString());
}

} // namespace KeychainStore
