#pragma once

#include <QString>
#include <optional>

// One password per saved site in the Secret Service (the desktop keyring),
// under service "org.pelinor.sftp" and account = the site's id. Passwords
// are never written anywhere else.
namespace KeychainStore {

// Replaces the stored password (delete, then add). Failures are ignored.
void setPassword(const QString& password, const QString& siteID);
// Like setPassword, but says why storing failed; nullopt on success.
std::optional<QString> storePassword(const QString& password, const QString& siteID);
// The stored password, or "" when there is none or it cannot be read.
QString password(const QString& siteID);
// Removes the stored password if there is one; failures are ignored.
void deletePassword(const QString& siteID);

} // namespace KeychainStore
